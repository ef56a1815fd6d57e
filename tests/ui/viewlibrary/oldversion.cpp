// The views of another build: both entry points, another version.
class LumivaleViews;

extern "C" __attribute__((visibility("default"))) const char *lumivale_views_version()
{
    return "0.0.1";
}

extern "C" __attribute__((visibility("default"))) LumivaleViews *lumivale_make_views(const void *)
{
    return nullptr;
}
