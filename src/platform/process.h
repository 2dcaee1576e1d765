#pragma once
#include <string>
#include <vector>

namespace kuv::platform {

struct ProgramRun {
    bool started = false;
    int exitCode = -1;
    std::string error;  // why it could not start (UTF-8, for messages)
};

// Starts a program and waits for it to end. The terminal is handed to the
// program for that time and redrawn afterwards. The program is named in the
// system's form; arguments are passed as they are.
// The directory this program was started from (native, ending in "/"), its
// links followed; empty when the system does not say.
std::string OwnDirectory();

ProgramRun RunProgramAndWait(const std::string& program, const std::vector<std::string>& arguments);

// The same for a command line of words separated by blanks (the first word
// names the program).
ProgramRun RunCommandLine(const std::string& commandLine);

// Ends the program being waited for, if any, and waits for it: nothing the
// program started outlives it. Safe in a signal handler.
void EndChildProgram();

// Stops the program being waited for, if any, as a stop of this program
// would (Ctrl+Z stops both, being sent to the whole job; a stop sent to this
// program alone must stop its child too), and waits until it has stopped
// (a second at most: a program that will not stop is not waited for), so
// that the terminal is given back as the child had it before the shell
// takes it. The continuation that resumes the job resumes both. Safe in a
// signal handler.
void StopChildProgram();

}  // namespace kuv::platform
