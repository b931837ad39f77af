// Leaks inside the libraries we use, not ours to fix; everything else the leak checker finds fails the
// run. Qt's D-Bus tray icon keeps a meta-object of the watcher it introspects and never frees it (Qt
// has no frame pointers, so the checker's stacks name only the library).
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:QDBusMetaObject::createMetaObject\n"
           "leak:libQt6DBus.so\n";
}
