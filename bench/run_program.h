#pragma once
// Running a plain program of the benchmarks (bench/anchors/) as a process of its own and reading
// the figures it prints: "name=value" words on its last output line.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

using Figures = std::map<std::string, double>;

inline Figures ParseFigures(const std::string& text)
{
    Figures f;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        if (const size_t eq = word.find('='); eq != std::string::npos)
            f[word.substr(0, eq)] = std::atof(word.c_str() + eq + 1);
    return f;
}

inline pid_t Spawn(const std::vector<std::string>& args, int stdoutFd)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a program to its end and returns the figures of its output ("ok" 1 when it ended well).
inline Figures RunProgram(const std::vector<std::string>& args)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {{"ok", 0}};
    const pid_t pid = Spawn(args, fds[1]);
    close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return {{"ok", 0}};
    const size_t last = out.find_last_of('\n', out.size() >= 2 ? out.size() - 2 : 0);
    Figures f = ParseFigures(last == std::string::npos ? out : out.substr(last + 1));
    f["ok"] = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
    return f;
}

inline std::string Text(double v)
{
    char s[32];
    std::snprintf(s, sizeof s, "%g", v);
    return s;
}

} // namespace bench
