// The core library is compiled without the widget headers, so that a holder, a record or
// the backend client that includes one does not build. This stops the build when the
// widget include folders reach the core after all (through a library it links).
#if __has_include(<QWidget>)
#error "app_core sees the Qt Widgets headers: a library it links brings them; widgets belong in app_gui"
#endif
