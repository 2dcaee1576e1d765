#include "session/session.h"

#include "session/data_setting.h"

#include <algorithm>
#include <cstdio>

// Setting up the session fills the currency state of the formatter and packs
// the work date; the formatter only reads the session, never sets it up.
#include "format/dates.h"
#include "format/number_text.h"
#include "format/picture.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/files.h"
#include "session/ini.h"

namespace kuv::session {

SessionRecord Session;

void ResetSession() { Session = SessionRecord{}; }

std::string NormaliseDirectory(const std::string& dir) {
    // A directory written the way this system writes them ("/home/x/tmp/")
    // ends with its separator already.
    if (dir.empty() || dir.back() == ':' || dir.back() == '\\' || dir.back() == '/') return dir;
    return dir + "\\";
}

namespace {

std::int16_t ToInt16(double value) {
    return static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
}

std::string FixedText3(std::string text) {
    text.resize(3, ' ');
    return text;
}

bool Blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

// The work date as the terminal's settings give it (YYYYMMDD). Without one
// that is a real date the session works on today's date: a blank date would
// leave the form with nothing to bill, and a made-up one would bill the wrong
// month without a word.
std::string WorkDateDigits(const std::string& setting) {
    const bool eightDigits = setting.size() == 8 &&
                             std::all_of(setting.begin(), setting.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (eightDigits && format::IsBadDate(setting.substr(6, 2) + "/" + setting.substr(4, 2) + "/" + setting.substr(0, 4)) == 0)
        return setting;
    return platform::TodayDigits();
}

}  // namespace

void SetupSession() {
    using platform::GetEnv;
    SessionRecord s;

    // The conversion code page for names and values is code page 850 on this
    // system (platform/cp850), so there is nothing to select here.
    s.RootDir = GetEnv("KUVROOT");
    s.ExeDir = GetEnv("KUVEXE");
    s.TempDir = NormaliseDirectory(GetEnv("KUVTMP"));

    const std::string sessionFile = s.TempDir + "Sessio.ini";
    s.MenuTitle = " " + ReadIniValue(sessionFile, "Menu", "Titol") + " ";
    s.NomMenu = ReadIniValue(sessionFile, "Menu", "NomMenu");
    s.Menu = ReadIniValue(sessionFile, "Menu", "Menu");
    s.ChnMenu = ReadIniValue(sessionFile, "Menu", "ChnMenu");
    s.Operador = ReadIniValue(sessionFile, "Menu", "Operador");
    s.KuvTipOper =
        ToInt16(format::RoundedNumericValue(ReadIniValue(sessionFile, "Menu", "KuvTipOper")));

    s.TermDir = ReadIniValue(sessionFile, "Terminal", "Dir");
    // On this system TERM names the terminal's type ("xterm-256color"): it
    // stands for the terminal directory only when it names a directory.
    if (s.TermDir.empty() && platform::IsDirectory(GetEnv("TERM"))) s.TermDir = GetEnv("TERM");
    s.TermDir = NormaliseDirectory(s.TermDir);
    if (s.TempDir.empty()) s.TempDir = s.TermDir;

    format::SetCurrency("a,E");

    const std::string termFile = s.TempDir + "OrvoTerm.ini";
    std::int16_t selection =
        ToInt16(format::RoundedNumericValue(ReadIniValue(termFile, "Pantalla", "Seleccio")));
    std::string colours = ReadIniValue(termFile, "Pantalla", "Col" + std::to_string(selection));
    if (colours.empty()) colours = "15000700000700070007";
    for (int kind = 0; kind < 5; ++kind)
        for (int part = 0; part < 2; ++part) {
            std::size_t at = static_cast<std::size_t>(4 * kind + 2 * part);
            std::string digits = at < colours.size() ? colours.substr(at, 2) : std::string();
            s.Colors[kind][part] = ToInt16(format::RoundedNumericValue(digits));
        }

    s.WorkDate = format::PackDigits(WorkDateDigits(ReadIniValue(termFile, "Sistema", "Data")));
    s.Sortida = ReadIniValue(termFile, "Sistema", "Sortida");
    s.Idioma = FixedText3(ReadIniValue(termFile, "Sistema", "Idioma"));
    if (Blank(s.Idioma))
        s.Idioma = FixedText3(ReadIniValue(GetEnv("KUVROOT") + "Orvo.ini", "Usuari", "Idioma"));

    if (!GetEnv("HTTP_USER_AGENT").empty() || !GetEnv("HTTP_ACCEPT").empty())
        s.Platform = "CGI";
    else if (!GetEnv("WINDIR").empty() || !GetEnv("SYSTEMROOT").empty())
        s.Platform = "WIN";
    else
        s.Platform = "DOS";

    Session = s;
    if (!s.RootDir.empty()) ApplyDataSetting(s.RootDir);
}

}  // namespace kuv::session
