// A library that needs a symbol nothing defines, as one built against another executable does.
extern "C" void lumivale_fixture_absent();

extern "C" __attribute__((visibility("default"))) const char *lumivale_views_version()
{
    lumivale_fixture_absent();
    return "";
}
