// A shared library that loads but is not the views: neither entry point is there.
extern "C" __attribute__((visibility("default"))) int lumivale_fixture_unrelated()
{
    return 1;
}
