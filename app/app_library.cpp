// The app library itself: everything lives in the linked static libraries; the entry point
// tavlo_app_main comes from main.cpp.
