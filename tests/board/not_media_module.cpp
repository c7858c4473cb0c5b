// A shared module that is not the board's media module: it has no entry point.
extern "C" int not_media_module() { return 0; }
