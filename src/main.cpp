/*
 * Passes the command line to app::main, whose result becomes the exit status.
 */
#include "app/app.h"

int main(int argc, char **argv)
{
    return app::main(argc, argv);
}
