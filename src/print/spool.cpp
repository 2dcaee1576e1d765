#include "print/spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

// Records are gathered here and handed to the stream in large pieces: a
// report writes millions of short records, and a call into the C library
// for each (two with its line end) cost more than making the record.
constexpr std::size_t kPendingSize = 65536;
char pending[kPendingSize];
std::size_t pendingUsed = 0;

void WritePending() {
    if (pendingUsed == 0) return;
    if (SpoolState.file && fwrite_unlocked(pending, 1, pendingUsed, SpoolState.file) != pendingUsed) writeFailed = true;
    pendingUsed = 0;
}

// Room for `n` more bytes of records; null when a record is larger than the
// whole buffer.
char* Room(std::size_t n) {
    if (pendingUsed + n > kPendingSize) WritePending();
    if (n > kPendingSize) return nullptr;
    char* at = pending + pendingUsed;
    pendingUsed += n;
    return at;
}

// Writes one record and its line end. The spool belongs to this program
// alone, so the stream needs no locking.
void WriteRecord(std::string_view record) {
    if (!SpoolState.file) return;
    if (char* at = Room(record.size() + 2)) {
        std::memcpy(at, record.data(), record.size());
        at[record.size()] = '\r';
        at[record.size() + 1] = '\n';
        return;
    }
    if (fwrite_unlocked(record.data(), 1, record.size(), SpoolState.file) != record.size() ||
        fwrite_unlocked("\r\n", 1, 2, SpoolState.file) != 2)
        writeFailed = true;
}

// A record's number field at `out`: sign, digits, blank. Returns its end.
char* PutNumber(char* out, long value) {
    *out++ = value < 0 ? '-' : ' ';
    char digits[24];
    char* p = digits + sizeof digits;
    unsigned long v = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    const std::size_t n = static_cast<std::size_t>(digits + sizeof digits - p);
    std::memcpy(out, p, n);
    out += n;
    *out++ = ' ';
    return out;
}

void AppendNumber(std::string& out, long value) {
    char text[24];  // sign, up to 20 digits, blank
    out.append(text, PutNumber(text, value));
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
    pendingUsed = 0;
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
    // Records reach the stream in large pieces already (see Room): a second
    // buffer would only copy them once more.
    std::setvbuf(SpoolState.file, nullptr, _IONBF, 0);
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
    // The usual codes are written as they stand, without a text made for each.
    std::string_view record;
    std::string numeric;
    switch (upper) {
        case 'C': record = "JUSC"; break;
        case 'D': case 'R': record = "JUSD"; break;
        case 'A': case 'B': record = "JUSA"; break;
        case 'N': {
            const double n = format::NumericValue(justification.substr(first + 1));
            const std::size_t open = justification.find('\\');
            const std::size_t close = open == std::string::npos ? std::string::npos : justification.find('\\', open + 1);
            const std::string mask = close == std::string::npos ? "" : justification.substr(open, close - open + 1);
            numeric = "JUSN " + std::to_string(static_cast<long>(std::abs(n))) + " " + mask;
            record = numeric;
            break;
        }
        default: record = "JUSE"; break;
    }
    justification.assign(record.substr(3));
    WriteRecord(record);
}

void SpoolCommand(const std::string& command) { WriteRecord("*" + command); }

void SpoolLine(std::int16_t column, std::string_view text, std::int16_t advance) {
    if (SpoolState.lineCount >= SpoolState.pageLength) SpoolPage(SpoolState.pageLength);
    // The record gets a cleaned copy, made where it is written; the caller's
    // text stays as it is. Each number field takes at most 8 bytes.
    const std::size_t most = text.size() + 2 * 8 + 2 + 2;
    char* start = SpoolState.file ? Room(most) : nullptr;
    std::string large;
    if (SpoolState.file && !start) large.resize(most);
    if (start || !large.empty()) {
        char* at = start ? start : large.data();
        at = PutNumber(at, column);
        *at++ = ',';
        // Copied whole, then cleaned where needed: a loop the compiler can
        // do many bytes at a time.
        if (!text.empty()) std::memcpy(at, text.data(), text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const unsigned char u = static_cast<unsigned char>(at[i]);
            at[i] = u < 32 || u == 127 || u == 255 ? ' ' : at[i];
        }
        at += text.size();
        *at++ = ',';
        at = PutNumber(at, advance);
        *at++ = '\r';
        *at++ = '\n';
        if (start) {
            pendingUsed -= most - static_cast<std::size_t>(at - start);  // what the record did not take
        } else {
            large.resize(static_cast<std::size_t>(at - large.data()) - 2);
            WriteRecord(large);
        }
    }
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
    WritePending();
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
    pendingUsed = 0;
    if (SpoolState.file) std::fclose(SpoolState.file);
    SpoolState.file = nullptr;
    if (!SpoolState.scratchPath.empty()) {
        ::unlink(SpoolState.scratchPath.c_str());
        platform::ForgetOnExit(SpoolState.scratchPath);
    }
    SpoolState.scratchPath.clear();
}

}  // namespace kuv::print
