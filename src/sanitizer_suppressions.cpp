// Leaks that live inside system libraries (one-time or cached libsecret, GTK and
// WebKit allocations) are not ours to fix; every test program reports only our own.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libsecret-1.so\n"
         "leak:libfontconfig.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n";
}
#endif
