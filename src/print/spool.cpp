#include "print/spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "format/number_text.h"
#include "platform/files.h"
#include "platform/exit_cleanup.h"
#include "platform/native_path.h"
#include "session/session.h"

namespace kuv::print {

SpoolStateRecord SpoolState;

void ResetSpoolState() {
    SpoolDiscard();
    SpoolState = SpoolStateRecord{};
}

namespace {

bool writeFailed = false;

// Writes one record and its line end. The spool belongs to this program
// alone, so the stream needs no locking.
void WriteRecord(std::string_view record) {
    if (!SpoolState.file) return;
    if (fwrite_unlocked(record.data(), 1, record.size(), SpoolState.file) != record.size() ||
        fwrite_unlocked("\r\n", 1, 2, SpoolState.file) != 2)
        writeFailed = true;
}

void AppendNumber(std::string& out, long value) {
    out += value < 0 ? '-' : ' ';
    char digits[24];
    char* p = digits + sizeof digits;
    unsigned long v = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    out.append(p, digits + sizeof digits);
    out += ' ';
}

}  // namespace

std::string SpoolFileName() { return session::Session.TempDir + "vezurize.tmp"; }

std::string SpoolNumber(long value) {
    std::string field;
    AppendNumber(field, value);
    return field;
}

bool SpoolOpen(const std::string& device) {
    SpoolDiscard();  // a spool left open is abandoned; the page bookkeeping carries over
    writeFailed = false;
    std::string scratch = platform::ExactNativePath(SpoolFileName()) + ".XXXXXX";
    const int fd = ::mkostemp(scratch.data(), O_CLOEXEC);  // 0600, never following a link
    if (fd < 0) return false;
    ::flock(fd, LOCK_EX);  // and nobody else's while it is written
    SpoolState.file = ::fdopen(fd, "wb");
    if (!SpoolState.file) {
        ::close(fd);
        ::unlink(scratch.c_str());
        return false;
    }
    SpoolState.scratchPath = scratch;
    platform::RemoveOnExit(scratch);  // half a spool never outlives the program
    WriteRecord("DEVICE" + device);
    return !writeFailed;
}

void SpoolPage(std::int16_t pageLength) {
    WriteRecord("PAGE" + SpoolNumber(pageLength));
    SpoolState.pageLength = pageLength;
    SpoolState.lineCount = 0;
    SpoolState.column = 0;
}

void SpoolJustify(std::string& justification) {
    const std::size_t first = justification.find_first_not_of(' ');
    const char c = first == std::string::npos ? ' ' : justification[first];
    const char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    std::string code;
    switch (upper) {
        case 'C': code = "C"; break;
        case 'D': case 'R': code = "D"; break;
        case 'A': case 'B': code = "A"; break;
        case 'N': {
            const double n = format::NumericValue(justification.substr(first + 1));
            const std::size_t open = justification.find('\\');
            const std::size_t close = open == std::string::npos ? std::string::npos : justification.find('\\', open + 1);
            const std::string mask = close == std::string::npos ? "" : justification.substr(open, close - open + 1);
            code = "N " + std::to_string(static_cast<long>(std::abs(n))) + " " + mask;
            break;
        }
        default: code = "E"; break;
    }
    justification = code;
    WriteRecord("JUS" + code);
}

void SpoolCommand(const std::string& command) { WriteRecord("*" + command); }

void SpoolLine(std::int16_t column, const std::string& text, std::int16_t advance) {
    if (SpoolState.lineCount >= SpoolState.pageLength) SpoolPage(SpoolState.pageLength);
    // The record gets a cleaned copy; the caller's text stays as it is.
    static std::string record;
    record.clear();
    AppendNumber(record, column);
    record += ',';
    const std::size_t start = record.size();
    record += text;
    for (std::size_t i = start; i < record.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(record[i]);
        if (u < 32 || u == 127 || u == 255) record[i] = ' ';
    }
    record += ',';
    AppendNumber(record, advance);
    WriteRecord(record);
    if (advance != 0) {
        SpoolState.lineCount = static_cast<std::int16_t>(SpoolState.lineCount + advance);
        SpoolState.column = 0;
    } else {
        if (column != 0) SpoolState.column = column;
        SpoolState.column = static_cast<std::int16_t>(SpoolState.column + static_cast<int>(text.size()));
    }
}

bool SpoolClose() {
    if (!SpoolState.file) return false;
    bool ok = std::fclose(SpoolState.file) == 0 && !writeFailed;
    SpoolState.file = nullptr;
    // Moving it over the name replaces whatever stood there (a link too).
    ok = ok && ::rename(SpoolState.scratchPath.c_str(), platform::ExactNativePath(SpoolFileName()).c_str()) == 0;
    if (!ok) ::unlink(SpoolState.scratchPath.c_str());
    platform::ForgetOnExit(SpoolState.scratchPath);
    SpoolState.scratchPath.clear();
    return ok;
}

void SpoolDiscard() {
    if (SpoolState.file) std::fclose(SpoolState.file);
    SpoolState.file = nullptr;
    if (!SpoolState.scratchPath.empty()) {
        ::unlink(SpoolState.scratchPath.c_str());
        platform::ForgetOnExit(SpoolState.scratchPath);
    }
    SpoolState.scratchPath.clear();
}

}  // namespace kuv::print
