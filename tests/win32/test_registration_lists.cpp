// The registration lists, built by the Windows compiler (UTF-16 text).
#include "platform/test_registration_lists.cpp"
