// Replaces a forked child with a program given as words (the program's name first, looked up on
// PATH); ends the child with status 127 when it cannot be started.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

[[noreturn]] inline void exec_words(const std::vector<std::string>& words) {
    std::vector<char*> args;
    for (const std::string& w : words) {
        args.push_back(const_cast<char*>(w.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}
