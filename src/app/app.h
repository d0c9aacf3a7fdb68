// The program's start-up and shut-down sequence.
#pragma once

namespace app {

int main(int argc, char **argv);

}  // namespace app
