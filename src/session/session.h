#pragma once
#include <cstdint>
#include <string>

namespace kuv::session {

// The workstation's session, filled once at start from the environment and the
// INI files and read-only afterwards. All texts are code page 850.
struct SessionRecord {
    std::string RootDir;    // KUVROOT, unchanged: root of the shared tree
    std::string ExeDir;     // KUVEXE, unchanged: the suite's programs
    std::string TempDir;    // KUVTMP normalised, else TermDir: work files
    std::string MenuTitle;  // " " + Titol + " "
    std::string NomMenu;    // help topic of the calling menu option
    std::string Menu;
    std::string ChnMenu;
    std::string Operador;
    std::int16_t KuvTipOper = 0;
    std::string TermDir;  // the terminal's own directory
    std::int16_t Colors[5][2] = {};  // colour kind 0..4, foreground / background
    std::string WorkDate;            // packed date
    std::string Sortida;             // default output device
    std::string Idioma = "   ";      // 3 characters: "SPA", "GLG", "OCI", else Catalan
    std::string Platform = "   ";    // "CGI", "WIN" or "DOS"
};

extern SessionRecord Session;
void ResetSession();

// Fills `Session` from the environment and "Sessio.ini", "OrvoTerm.ini" and
// "Orvo.ini", and sets the picture formatter's currencies. Never fails: what is
// missing reads as empty and takes its default.
void SetupSession();

// Adds "\" to a directory that does not already end in "\" or ":".
std::string NormaliseDirectory(const std::string& dir);

}  // namespace kuv::session
