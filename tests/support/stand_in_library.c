/* A shared library with a real library's name and none of its functions. */
int zbr_stand_in_library;
