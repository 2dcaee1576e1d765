/*
 * Keeps a table of open data files, each slot tying a caller's file id to a record manager block,
 * a bound record buffer, a key buffer and a lock mode. It runs the record manager calls for open,
 * keyed and stepped reads, positions, snapshots and close. Opening finds a free slot and reads the
 * definition for a creation specification and an empty record. It then opens the file, creating it
 * if missing, and stats it for key and record lengths. Reads that fill the bound buffer go through
 * OperationCycle, which adds the lock bias, waits on locks and completes short records. Failures
 * that cannot go on end the program after a notice in the session's language.
 */
#include "data/data_files.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/definition.h"
#include "locale/four_languages.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "platform/files.h"
#include "recman/file_layout.h"
#include "session/session.h"

namespace kuv::data {

// The one table of slots, the shared lock-mode stack and the hooks for notices and program end;
// slot 0 is scratch, used only by the reset in CloseAllDataFiles.
DataStateRecord DataState;

// Value-initialises the whole record, dropping every slot, hook and stacked lock mode at once.
void ResetDataState() { DataState = DataStateRecord{}; }

namespace {

using recman::KeyBuffer;
using recman::RecordCall;
namespace op = recman::op;

// Scratch buffers for stat answers, creation specifications and staged or direct reads are one
// maximum-length record long.
constexpr std::size_t kDataBufferSize = recman::kMaxRecordLength;
// How often, and how far apart, a file that another program created
// between this program's open and its create is opened again.
constexpr int kOpenAfterCreateTries = 5;
constexpr int kOpenAfterCreatePauseMilliseconds = 100;

// Clears every slot, scratch slot 0 included, only on the first use after the state was built or
// reset; later calls do nothing.
void EnsureTable() {
    if (!DataState.created) {
        DataState.created = true;
        for (FileSlot& s : DataState.slots) s = FileSlot{};
    }
}

// Searches slots 1 to kMaxOpenFiles in order; id 0 is never found because free slots carry id 0.
FileSlot* Find(std::int16_t fileId) {
    EnsureTable();
    if (fileId == 0) return nullptr;
    for (int i = 1; i <= kMaxOpenFiles; ++i)
        if (DataState.slots[static_cast<std::size_t>(i)].fileId == fileId) return &DataState.slots[static_cast<std::size_t>(i)];
    return nullptr;
}

// Valid only for pointers into DataState.slots; SetLockMode stores the result as one char on the
// lock-mode stack.
int SlotNumber(const FileSlot* slot) { return static_cast<int>(slot - DataState.slots.data()); }

// Compared below against "SPA", "GLG" and "OCI"; any other code gets the Catalan text.
std::string Language() { return session::Session.Idioma; }

// A text the layer holds in the four languages, in the session's, as code page 850.
std::string InSessionLanguage(const locale::FourLanguages& texts) {
    return platform::Utf8ToCp850(locale::InLanguage(texts, Language()));
}

// Ends the program after telling the user that a file cannot be used.
[[noreturn]] void AccessError(const std::string& name, std::int16_t status) {
    // The stop notice comes first, then the other files and this layer's files are closed, then
    // the end-program hook runs; std::exit(1) is reached only if that hook returns or none is set.
    const std::vector<std::string> lines = ReadFailureLines(name, status);
    if (DataState.notices.stop) DataState.notices.stop(lines);
    if (DataState.closeOtherFiles) DataState.closeOtherFiles();
    std::int16_t ignored;
    CloseAllDataFiles(ignored);
    if (DataState.endProgram) DataState.endProgram(1);
    std::exit(1);
}

// Operation codes 5 to 13, 19, 22 to 24 and 33 to 35 take the lock bias; OperationCycle passes
// every other code unchanged.
bool IsLockBiased(std::uint16_t operation) {
    return (operation >= 5 && operation <= 13) || operation == 19 || (operation >= 22 && operation <= 24) ||
           (operation >= 33 && operation <= 35);
}

// A record stored shorter than the layout is completed from the empty record,
// never left holding the previous record's bytes.
void CompleteShortRecord(FileSlot& slot, std::size_t delivered, std::int16_t status) {
    // The length is capped at the bound buffer so a buffer shorter than the record is never
    // written past. Example: record length 100, 60 bytes delivered, empty record 80 long gives
    // bytes 60 to 79 from the empty record and 80 to 99 as spaces. Other statuses leave the buffer
    // as the call left it.
    const std::size_t length = std::min(static_cast<std::size_t>(slot.recordLength), slot.recordBuffer.size());
    if (delivered < length && (status == 0 || status == recman::status::kDataBufferTooShort)) {
        for (std::size_t i = delivered; i < length; ++i)
            slot.recordBuffer[i] = i < slot.emptyRecord.size() ? static_cast<std::uint8_t>(slot.emptyRecord[i]) : ' ';
    }
}

// Copies what a read delivered into the bound buffer.
void DeliverRecord(FileSlot& slot, const std::uint8_t* data, std::uint32_t dataLength, std::int16_t status) {
    // Copies no more than the smaller of the delivered length and the buffer's usable length;
    // CompleteShortRecord fills the rest.
    const std::size_t length = std::min(static_cast<std::size_t>(slot.recordLength), slot.recordBuffer.size());
    const std::size_t delivered = std::min<std::size_t>(dataLength, length);
    std::memcpy(slot.recordBuffer.data(), data, delivered);
    CompleteShortRecord(slot, delivered, status);
}

// One read that delivers a record into the bound buffer, with the lock bias
// and the waits for locks the file's lock mode asks for.
std::int16_t OperationCycle(FileSlot& slot, std::uint16_t operation) {
    // The bias is added once, before the loop, so every retry reuses the biased code; lock mode 0
    // never adds it.
    if (slot.lockMode != 0 && IsLockBiased(operation)) operation = static_cast<std::uint16_t>(operation + op::kLockBias);
    int attempt = 0;
    for (;;) {
        // Shown once, at the start of the second pass, after the first lock wait; attempt stops at
        // 2 so it is never shown again.
        if (attempt == 1 && DataState.notices.beginWait) DataState.notices.beginWait(FileLockedMessage());
        const std::size_t length = static_cast<std::size_t>(slot.recordLength);
        std::uint32_t dataLength = static_cast<std::uint32_t>(slot.recordLength);
        // The record manager works on a fixed-size key buffer: the slot's key is copied in here
        // and copied back after the call at the slot's own length.
        KeyBuffer key{};
        std::memcpy(key.data(), slot.keyBuffer.data(), slot.keyBuffer.size());
        std::int16_t status;
        if (slot.recordBuffer.size() >= length) {
            // The bound buffer holds a whole record: the record manager reads
            // into it and writes from it, with no copy between.
            status = RecordCall(operation, slot.block, slot.recordBuffer.data(), dataLength, key,
                                static_cast<std::uint8_t>(slot.keyBuffer.size()), static_cast<std::int8_t>(slot.currentKey));
            CompleteShortRecord(slot, std::min<std::size_t>(dataLength, length), status);
        } else {
            // A bound buffer shorter than the record is staged in a full-size array prefilled with
            // spaces. The record manager writes only into that array, and only the part that fits
            // is copied back.
            std::array<std::uint8_t, kDataBufferSize> data;
            data.fill(' ');
            std::memcpy(data.data(), slot.recordBuffer.data(), slot.recordBuffer.size());
            status = RecordCall(operation, slot.block, data.data(), dataLength, key,
                                static_cast<std::uint8_t>(slot.keyBuffer.size()), static_cast<std::int8_t>(slot.currentKey));
            DeliverRecord(slot, data.data(), dataLength, status);
        }
        std::memcpy(slot.keyBuffer.data(), key.data(), slot.keyBuffer.size());

        // Only lock mode 1 waits and retries; in other modes a locked answer goes straight back to
        // the caller.
        if ((status == recman::status::kRecordLocked || status == recman::status::kFileLocked) && slot.lockMode == 1) {
            // The pause is RandomFraction() times 10000 plus 1 milliseconds, so programs waiting
            // on the same record do not retry in step.
            platform::SleepMilliseconds(static_cast<int>(std::lround(platform::RandomFraction() * 10000.0 + 1.0)));
            attempt = std::min(attempt + 1, 2);
            continue;
        }
        // attempt is nonzero only after a wait, so this pairs with the begin-wait notice.
        if (attempt != 0 && DataState.notices.endWait) DataState.notices.endWait();
        return status;
    }
}

// Fills a zeroed buffer with the file's stat answer; GetKeyInfo and SortKey read the record and
// key layout from it.
std::int16_t Stat(FileSlot& slot, std::array<std::uint8_t, kDataBufferSize>& stat) {
    stat.fill(0);
    std::uint32_t length = kDataBufferSize;
    KeyBuffer key;
    key.fill(' ');
    return RecordCall(op::kStat, slot.block, stat.data(), length, key, 255, 0);
}

}  // namespace

std::string FileLockedMessage() {
    const std::string language = Language();
    if (language == "SPA") return "FICHERO BLOQUEADO. ESPERE UN MOMENTO."_cp850;
    if (language == "GLG") return "FICHEIRO BLOQUEADO. ESPERE UM MOMENTO."_cp850;
    if (language == "OCI") return "FICHÈR BLOQUEJAT. ESPERATZ UN MOMENT."_cp850;
    return "FITXER BLOQUEJAT. ESPEREU UN MOMENT."_cp850;
}

// Ends with a space because ReadFailureLines appends the shown file name straight after it.
std::string AccessErrorText() {
    const std::string language = Language();
    if (language == "SPA") return "NO SE PUEDE ACCEDER AL FICHERO "_cp850;
    if (language == "GLG") return "NOM SE PODE ACEDER AO FICHEIRO "_cp850;
    if (language == "OCI") return "NON SE PÒT ACCEDIR ATH FICHÈR "_cp850;
    return "NO ES POT ACCEDIR AL FITXER "_cp850;
}

// Empty when no server trouble was recorded, so ReadFailureLines then adds no server line.
std::string DataServerTroubleText() {
    using Kind = recman::ServerTrouble::Kind;
    const recman::ServerTrouble trouble = recman::LastServerTrouble();
    if (trouble.kind == Kind::None) return {};
    static const locale::FourLanguages kTexts[4] = {
        // Catalan, Spanish, Galician, Aranese
        {"NO ES POT CONNECTAR AMB EL SERVIDOR DE DADES ", "NO SE PUEDE CONECTAR CON EL SERVIDOR DE DATOS ",
         "NON SE PODE CONECTAR CO SERVIDOR DE DATOS ", "NON SE PÒT CONNECTAR DAMB ETH SERVIDOR DE DADES "},
        {"EL SERVIDOR DE DADES REFUSA L'USUARI O LA CONTRASENYA: ",
         "EL SERVIDOR DE DATOS RECHAZA EL USUARIO O LA CONTRASEÑA: ",
         "O SERVIDOR DE DATOS REXEITA O USUARIO OU O CONTRASINAL: ",
         "ETH SERVIDOR DE DADES REFUSE ER USUARI O ETH SENHAL: "},
        {"S'HA PERDUT LA CONNEXIÓ AMB EL SERVIDOR DE DADES ", "SE HA PERDIDO LA CONEXIÓN CON EL SERVIDOR DE DATOS ",
         "PERDEUSE A CONEXIÓN CO SERVIDOR DE DATOS ", "S'A PERDUT ERA CONNEXION DAMB ETH SERVIDOR DE DADES "},
        {"ERROR DEL SERVIDOR DE DADES ", "ERROR DEL SERVIDOR DE DATOS ", "ERRO DO SERVIDOR DE DATOS ",
         "ERROR DETH SERVIDOR DE DADES "},
    };
    // Unreachable, LoginRefused and Dropped map to rows 0 to 2; every other kind falls to the
    // general server-error row 3. The server name is converted to code page 850 and passed through
    // ShownSafely before it is appended.
    const int kind = trouble.kind == Kind::Unreachable ? 0 : trouble.kind == Kind::LoginRefused ? 1
                   : trouble.kind == Kind::Dropped     ? 2 : 3;
    return InSessionLanguage(kTexts[kind]) + platform::ShownSafely(platform::Utf8ToCp850(trouble.server), false);
}

// Only an I/O error status adds the server, cause and reason lines, each only when non-empty and
// in that order. The access line with the shown name and the numeric status in brackets always
// comes last, so any other status yields that single line.
std::vector<std::string> ReadFailureLines(const std::string& name, std::int16_t status) {
    std::vector<std::string> lines;
    // A server that failed is named first, with what went wrong and its reason.
    if (status == recman::status::kIoError) {
        if (std::string server = DataServerTroubleText(); !server.empty()) lines.push_back(std::move(server));
        if (std::string cause = DataServerCause(); !cause.empty()) lines.push_back(std::move(cause));
        // A damaged record, or a file the system refused, with its reason.
        if (std::string reason = DataFailureReason(); !reason.empty()) lines.push_back(std::move(reason));
    }
    lines.push_back(AccessErrorText() + platform::ShownSafely(ShownFileName(name), false) + " (" + std::to_string(status) + ")");
    return lines;
}

// Empty for an id that is not open, and for id 0.
std::string OpenFileName(std::int16_t fileId) {
    const FileSlot* slot = Find(fileId);
    return slot ? slot->name : std::string();
}

// A recorded damaged-record position takes precedence over the system error; position 0 means none
// was recorded.
std::string DataFailureReason() {
    if (const recman::DamagedRecord damaged = recman::LastDamagedRecord(); damaged.position != 0) {
        static const locale::FourLanguages kDamaged = {
            "EL REGISTRE DE LA POSICIÓ %1 NO COINCIDEIX AMB LA SEVA SUMA DE CONTROL: ESTÀ MALMÈS",
            "EL REGISTRO DE LA POSICIÓN %1 NO COINCIDE CON SU SUMA DE CONTROL: ESTÁ DAÑADO",
            "O REXISTRO DA POSICIÓN %1 NON COINCIDE COA SÚA SUMA DE CONTROL: ESTÁ DANADO",
            "ETH REGISTRE DERA POSICION %1 NON COINCIDÍS DAMB ERA SUA SOMA DE CONTRÒTLE: EI MALMÉS"};
        std::string text = InSessionLanguage(kDamaged);
        // Each of the four texts holds "%1" once, and it becomes the position in decimal.
        text.replace(text.find("%1"), 2, std::to_string(damaged.position));
        return text;
    }
    return SystemErrorText(recman::LastSystemError());
}

// Error 0 gives empty text, so ReadFailureLines skips the line.
std::string SystemErrorText(int error) {
    if (error == 0) return {};
    // The reasons a user can act on, in the session's language; any other
    // in the system's own words.
    static const struct {
        int error;
        locale::FourLanguages texts;
    } kReasons[] = {
        {EACCES, {"PERMÍS DENEGAT", "PERMISO DENEGADO", "PERMISO DENEGADO", "PERMÍS REFUSAT"}},
        {EPERM, {"PERMÍS DENEGAT", "PERMISO DENEGADO", "PERMISO DENEGADO", "PERMÍS REFUSAT"}},
        {ENOTDIR, {"UNA PART DEL CAMÍ NO ÉS UN DIRECTORI", "UNA PARTE DE LA RUTA NO ES UN DIRECTORIO",
                   "UNHA PARTE DO CAMIÑO NON É UN DIRECTORIO", "UNA PART DETH CAMIN NON EI UN DIRECTORI"}},
        {ENOSPC, {"EL DISC ÉS PLE", "EL DISCO ESTÁ LLENO", "O DISCO ESTÁ CHEO", "ETH DISC EI PLEN"}},
        {EDQUOT, {"EL DISC ÉS PLE", "EL DISCO ESTÁ LLENO", "O DISCO ESTÁ CHEO", "ETH DISC EI PLEN"}},
        {EROFS, {"EL DISC NOMÉS ES POT LLEGIR", "EL DISCO SOLO SE PUEDE LEER", "O DISCO SÓ SE PODE LER",
                 "ETH DISC SONQUE SE POT LÉGER"}},
        {EIO, {"ERROR DE LECTURA O ESCRIPTURA DEL DISC", "ERROR DE LECTURA O ESCRITURA DEL DISCO",
               "ERRO DE LECTURA OU ESCRITURA DO DISCO", "ERROR DE LECTURA O ESCRIPTURA DETH DISC"}},
    };
    // EPERM shares the EACCES words and EDQUOT the ENOSPC ones; an errno not listed falls back to
    // strerror, converted and passed through ShownSafely.
    for (const auto& reason : kReasons)
        if (reason.error == error) return InSessionLanguage(reason.texts);
    return platform::ShownSafely(platform::Utf8ToCp850(std::strerror(error)), false);
}

// Nothing is returned unless server trouble was recorded; the manager's last error text is
// preferred, and its last notice stands in when that is empty.
std::string DataServerCause() {
    if (recman::LastServerTrouble().kind == recman::ServerTrouble::Kind::None) return {};
    std::string cause = recman::LastErrorText();
    if (cause.empty()) cause = recman::LastServerNotice();
    return platform::ShownSafely(platform::Utf8ToCp850(cause), false);
}

// The session root is stripped only from names that start with it and for which ServerPlaceOf
// succeeds; every other name is shown whole.
std::string ShownFileName(const std::string& name) {
    recman::ServerSetting setting;
    std::string below;
    const std::string& root = session::Session.RootDir;
    if (root.empty() || name.compare(0, root.size(), root) != 0) return name;
    if (!recman::ServerPlaceOf(DataFilePath(name), setting, below)) return name;
    return name.substr(root.size());
}

// Registers a callback the record manager runs on each reconnect attempt, handing back its result.
void TellReconnectsThroughNotices() {
    recman::WatchReconnects([](const std::string& server, const std::string& cause, int attempt) {
        static const locale::FourLanguages kTrying = {
            "S'HA PERDUT LA CONNEXIÓ AMB EL SERVIDOR DE DADES; ES TORNA A PROVAR (ESC PER PLEGAR): ",
            "SE HA PERDIDO LA CONEXIÓN CON EL SERVIDOR DE DATOS; SE VUELVE A PROBAR (ESC PARA DEJARLO): ",
            "PERDEUSE A CONEXIÓN CO SERVIDOR DE DATOS; TÉNTASE DE NOVO (ESC PARA DEIXALO): ",
            "S'A PERDUT ERA CONNEXION DAMB ETH SERVIDOR DE DADES; SE TÒRNE A ASSAJAR (ESC ENTÀ DEISHAR-HO): "};
        const std::vector<std::string> lines = {
            InSessionLanguage(kTrying) + platform::ShownSafely(platform::Utf8ToCp850(server), false) + " (" +
                std::to_string(attempt) + ")",
            platform::ShownSafely(platform::Utf8ToCp850(cause), false)};
        // With a retry notice installed, that notice decides the result, given 1000 ms; without
        // one the callback waits a second and returns true.
        if (DataState.notices.retry) return DataState.notices.retry(lines, 1000);
        platform::SleepMilliseconds(1000);
        return true;
    });
}

namespace {

struct SplitName {
    std::string directory, file, extension;
};

// Cuts at the last ':', '\\' or '/', then at the first dot of what follows. For example
// "A:\\DIR\\CLI.X.DAT" gives directory "A:\\DIR\\", file "CLI" and extension ".X.DAT"; a name with
// no dot gets ".dat".
SplitName Split(const std::string& name) {
    SplitName s;
    std::size_t cut = name.find_last_of(":\\/");
    s.directory = cut == std::string::npos ? "" : name.substr(0, cut + 1);
    s.file = cut == std::string::npos ? name : name.substr(cut + 1);
    std::size_t dot = s.file.find('.');
    if (dot == std::string::npos) {
        s.extension = ".dat";
    } else {
        s.extension = s.file.substr(dot);
        s.file = s.file.substr(0, dot);
    }
    return s;
}

// A definition file made without the empty record: the readable definition
// beside it ("ddf\NAME.def") gives the fields, when it is there.
std::string EmptyRecordFromFields(const std::string& name) {
    // Replaces the four-character ".xdf" ending with ".def". An unreadable or unparsable file
    // gives an empty string, so short records are then completed with spaces only.
    const std::string xdf = DefinitionFilePath(name);
    const auto text = platform::ReadWholeFile(xdf.substr(0, xdf.size() - 4) + ".def");
    Definition fields;
    std::string error;
    if (!text || !ParseDefinition(*text, fields, error)) return {};
    return EmptyRecord(fields);
}

}  // namespace

// A name without a directory stays relative: "CLI" becomes "CLI.dat".
std::string DataFilePath(const std::string& name) {
    SplitName s = Split(name);
    return s.directory + s.file + s.extension;
}

// Only the bare file part is kept, so "DATA\\CLI.DAT" maps to the root plus "ddf\\CLI.xdf",
// whatever directory the data file is in.
std::string DefinitionFilePath(const std::string& name) {
    return session::Session.RootDir + "ddf\\" + Split(name).file + ".xdf";
}

void OpenDataFile(std::int16_t fileId, const std::string& name, std::span<std::uint8_t> recordBuffer,
                  std::int16_t& status) {
    EnsureTable();
    if (Find(fileId) || fileId == 0) {
        // Id 0 marks free entries: it is "in use" while any entry is free.
        bool anyFree = false;
        for (int i = 1; i <= kMaxOpenFiles; ++i) anyFree = anyFree || DataState.slots[static_cast<std::size_t>(i)].fileId == 0;
        // So id 0 reaches the slot search only when the table is full, where it gets kTableFull.
        if (fileId != 0 || anyFree) {
            status = status::kAlreadyOpen;
            return;
        }
    }
    FileSlot* slot = nullptr;
    // Free slots are taken from the highest number down; slot 0 is never handed out.
    for (int i = kMaxOpenFiles; i >= 1; --i)
        if (DataState.slots[static_cast<std::size_t>(i)].fileId == 0) {
            slot = &DataState.slots[static_cast<std::size_t>(i)];
            break;
        }
    if (!slot) {
        status = status::kTableFull;
        return;
    }
    *slot = FileSlot{};
    slot->fileId = fileId;
    slot->recordBuffer = recordBuffer;
    slot->name = name;

    const std::string path = DataFilePath(name);
    // A path too long for the key buffer, less one byte, ends the program as an I/O error before
    // any call is made.
    if (path.size() > recman::kMaxKeyLength - 1) AccessError(name, recman::status::kIoError);
    // The definition gives the creation specification of a missing file and
    // the empty record that completes a short one.
    std::string specification;
    const auto definition = platform::ReadWholeFile(DefinitionFilePath(name));
    // Creation needs the .xdf; the .def fields give the empty record only when the .xdf supplied
    // none.
    const bool haveDefinition = definition && ReadDefinitionFile(*definition, specification, slot->emptyRecord);
    if (slot->emptyRecord.empty()) slot->emptyRecord = EmptyRecordFromFields(name);
    // Loops until the open succeeds or the program ends: after a create, the next pass opens the
    // new file.
    for (int madeMeanwhile = 0;;) {
        KeyBuffer key{};
        std::memcpy(key.data(), path.data(), path.size());
        // The open passes a 5-byte owner buffer: four characters taken from pieces, then a zero
        // byte.
        std::array<std::uint8_t, 5> owner = {'0', '0', '0', '0', 0};
        // The suite's owner name, put together from its pieces.
        const char pieces[4] = {'7', '3', '1', '9'};
        for (int i = 0; i < 4; ++i) owner[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(pieces[i]);
        std::uint32_t ownerLength = 5;
        std::int16_t st = RecordCall(op::kOpen, slot->block, owner.data(), ownerLength, key,
                                     static_cast<std::uint8_t>(path.size()), 0);
        // A locked file is retried every 3 seconds, with no limit and no notice.
        if (st == recman::status::kFileLocked) {
            platform::SleepMilliseconds(3000);
            continue;
        }
        if (st == recman::status::kFileNotFound) {
            std::int16_t created = recman::status::kFileNotFound;
            if (haveDefinition) {
                std::array<std::uint8_t, kDataBufferSize> spec;
                spec.fill(' ');
                // The specification is padded with spaces to the full buffer, or cut when longer.
                std::memcpy(spec.data(), specification.data(), std::min(specification.size(), kDataBufferSize));
                std::uint32_t specLength = kDataBufferSize;
                created = RecordCall(op::kCreate, slot->block, spec.data(), specLength, key,
                                     static_cast<std::uint8_t>(path.size()), -1);
            }
            if (created == 0) continue;
            // Another program made it first: open theirs, a moment later. A
            // file that create finds and open does not, again and again, is
            // the access error, never a loop.
            if (created == recman::status::kFileExists && ++madeMeanwhile < kOpenAfterCreateTries) {
                // With 5 tries this allows four pauses of 100 ms; the fifth "exists" answer falls
                // through to the access error.
                platform::SleepMilliseconds(kOpenAfterCreatePauseMilliseconds);
                continue;
            }
            // A missing file with no usable definition ends here with the not-found status.
            AccessError(name, created);
        }
        if (st != 0) AccessError(name, st);
        break;
    }
    // GetKeyInfo finds the slot by id, so it can run only now that fileId is stored; key 0's
    // length sizes the key buffer, and both lengths stay 0 if the stat fails.
    std::int32_t keyLength = 0, recordLength = 0;
    GetKeyInfo(fileId, 0, keyLength, recordLength);
    slot->keyBuffer.assign(static_cast<std::size_t>(keyLength), '\0');
    slot->recordLength = recordLength;
    status = 0;
}

void CloseAllDataFiles(std::int16_t& status) {
    EnsureTable();
    // A reset through scratch slot 0 closes every file in one call.
    FileSlot& scratch = DataState.slots[0];
    scratch.block.fill(' ');
    std::uint32_t length = 0;
    KeyBuffer key{};
    status = RecordCall(op::kReset, scratch.block, nullptr, length, key, 0, 0);
    scratch.block.fill(0);
    // Slots are cleared only when the reset succeeds; on failure the table keeps every entry.
    if (status == 0)
        for (int i = 1; i <= kMaxOpenFiles; ++i) DataState.slots[static_cast<std::size_t>(i)] = FileSlot{};
}

void GetKeyInfo(std::int16_t fileId, std::int16_t keyNumber, std::int32_t& keyLength, std::int32_t& recordLength) {
    keyLength = recordLength = 0;
    FileSlot* slot = Find(fileId);
    if (!slot) return;
    std::array<std::uint8_t, kDataBufferSize> stat;
    if (Stat(*slot, stat) != 0) return;
    // Stat fields are little-endian 16-bit values: record length at byte 0, key count at byte 4,
    // and 16-byte segment entries from byte 16, each with its length at +2 and flags at +4.
    auto get16 = [&](std::size_t at) { return static_cast<int>(stat[at] | stat[at + 1] << 8); };
    recordLength = get16(0);
    const int keys = get16(4);
    // The record length is already set, so an out-of-range key still reports it, with key length
    // 0.
    if (keyNumber < 0 || keyNumber >= keys) return;
    std::size_t at = 16;
    // A key's length sums its segments while the segmented flag is set. For example, key 0 made of
    // segments of 6 and 4 bytes gives 10, and key 1 starts after both entries.
    for (int k = 0; k <= keyNumber; ++k) {
        int length = 0;
        for (;;) {
            // Stops with key length 0 rather than read past the stat buffer.
            if (at + 16 > stat.size()) return;
            length += get16(at + 2);
            const bool more = get16(at + 4) & recman::flag::kSegmented;
            at += 16;
            if (!more) break;
        }
        if (k == keyNumber) keyLength = length;
    }
}

void ReadByKey(std::int16_t fileId, std::int16_t keyNumber, const std::string& keyValue, int direction,
               std::int16_t& status) {
    FileSlot* slot = Find(fileId);
    if (!slot) {
        status = status::kNotOpen;
        return;
    }
    std::int32_t keyLength = 0, recordLength = 0;
    const std::size_t k = static_cast<std::size_t>(keyNumber);
    // Key lengths are cached per key number after the first stat; a zero length is never cached,
    // so an unknown key is looked up on every call.
    if (keyNumber >= 0 && k < slot->keyLengths.size()) keyLength = slot->keyLengths[k];
    if (keyLength == 0) {
        GetKeyInfo(fileId, keyNumber, keyLength, recordLength);
        if (keyNumber >= 0 && keyLength != 0) {
            if (k >= slot->keyLengths.size()) slot->keyLengths.resize(k + 1, 0);
            slot->keyLengths[k] = keyLength;
        }
    }
    if (keyLength == 0) {
        status = status::kNoSuchKey;
        return;
    }
    slot->currentKey = keyNumber;
    slot->keyBuffer = keyValue;
    // The key value is cut, or padded with zero bytes, to exactly the key length.
    slot->keyBuffer.resize(static_cast<std::size_t>(keyLength), '\0');
    // Direction 0 reads the equal key, a positive one the first key greater or equal, and a
    // negative one the last key less or equal.
    const std::uint16_t operation = direction == 0 ? op::kGetEqual : direction > 0 ? op::kGetGreaterOrEqual : op::kGetLessOrEqual;
    status = OperationCycle(*slot, operation);
    // A record longer than the buffer counts as success; the part that fits was already delivered.
    if (status == recman::status::kDataBufferTooShort) status = 0;
}

void ReadStep(std::int16_t fileId, int count, std::int16_t& status) {
    FileSlot* slot = Find(fileId);
    if (!slot) {
        status = status::kNotOpen;
        return;
    }
    const std::uint16_t operation = count >= 0 ? op::kGetNext : op::kGetPrevious;
    // Moves |count| records: all but the last are read into a scratch buffer with no lock bias or
    // waits, and only the last goes through OperationCycle into the bound buffer. Count 3 does two
    // scratch reads and one delivering read; count 0 reads nothing and returns 0.
    int n = std::abs(count);
    status = 0;
    while (n > 1 && status == 0) {
        std::array<std::uint8_t, kDataBufferSize> scratch;
        std::uint32_t length = kDataBufferSize;
        KeyBuffer key{};
        status = RecordCall(operation, slot->block, scratch.data(), length, key, 0,
                            static_cast<std::int8_t>(slot->currentKey));
        std::memcpy(slot->keyBuffer.data(), key.data(), slot->keyBuffer.size());
        if (status == recman::status::kDataBufferTooShort) status = 0;
        --n;
    }
    if (n != 0 && status == 0) {
        status = OperationCycle(*slot, operation);
        if (status == recman::status::kDataBufferTooShort) status = 0;
    }
}

void BeginReadSnapshot(std::int16_t& status, std::int16_t& fileId) {
    EnsureTable();
    status = 0;
    fileId = 0;
    for (int i = 1; i <= kMaxOpenFiles && status == 0; ++i) {
        FileSlot& slot = DataState.slots[static_cast<std::size_t>(i)];
        if (slot.fileId == 0) continue;
        std::uint32_t length = 0;
        KeyBuffer key{};
        status = RecordCall(recman::op::kBeginSnapshot, slot.block, nullptr, length, key, 0, 0);
        // The first failure stops the loop and names the file in fileId.
        if (status != 0) fileId = slot.fileId;
    }
    // Ends snapshots on every open file, including those that never began one.
    if (status != 0) EndReadSnapshot();
}

void EndReadSnapshot() {
    EnsureTable();
    for (int i = 1; i <= kMaxOpenFiles; ++i) {
        FileSlot& slot = DataState.slots[static_cast<std::size_t>(i)];
        if (slot.fileId == 0) continue;
        std::uint32_t length = 0;
        KeyBuffer key{};
        // Each status is ignored, so every open file is asked even if one fails.
        RecordCall(recman::op::kEndSnapshot, slot.block, nullptr, length, key, 0, 0);
    }
}

// Letters act left to right and in either case: D sets mode 0, A mode 1 (wait and retry), B mode 2
// (bias without waiting). For example "A+B" sets 1, saves it and then sets 2, and a later "-"
// brings back 1.
void SetLockMode(std::int16_t fileId, const std::string& modes, std::int16_t& status) {
    FileSlot* slot = Find(fileId);
    if (!slot) {
        status = status::kNotOpen;
        return;
    }
    status = 0;
    const char entry = static_cast<char>(SlotNumber(slot));
    std::string& stack = DataState.lockModeStack;
    for (char c : modes) {
        switch (c >= 'a' && c <= 'z' ? c - 32 : c) {
            case 'D': slot->lockMode = 0; break;
            case 'A': slot->lockMode = 1; break;
            case 'B': slot->lockMode = 2; break;
            case '+':
                // '+' pushes the pair of slot number and current mode onto one stack shared by all
                // files.
                stack += entry;
                stack += static_cast<char>(slot->lockMode);
                break;
            case '-':
                // '-' restores and removes only the most recent pair for this slot, leaving other
                // files' pairs; with no such pair the mode stays.
                for (std::size_t i = stack.size(); i >= 2; i -= 2)
                    if (stack[i - 2] == entry) {
                        slot->lockMode = static_cast<std::int16_t>(stack[i - 1]);
                        stack.erase(i - 2, 2);
                        break;
                    }
                break;
            default: break;
        }
    }
}

// An unknown file or a failed stat returns the key unchanged; otherwise the record manager builds
// the sort form from the stat and the slot's current key number.
std::string SortKey(const std::string& keyValue, std::int16_t fileId) {
    FileSlot* slot = Find(fileId);
    if (!slot) return keyValue;
    std::array<std::uint8_t, kDataBufferSize> stat;
    if (Stat(*slot, stat) != 0) return keyValue;
    return recman::SortFormFromStat(std::string_view(reinterpret_cast<const char*>(stat.data()), stat.size()),
                                    slot->currentKey, keyValue);
}

// Uses the key buffer as the last read left it.
std::string CurrentSortKey(std::int16_t fileId) {
    FileSlot* slot = Find(fileId);
    return slot ? SortKey(slot->keyBuffer, fileId) : std::string();
}

std::int32_t RecordPosition(std::int16_t fileId, std::int32_t position) {
    FileSlot* slot = Find(fileId);
    // For an unknown file, position 0 gives 0 and any other value gives kNotOpen.
    if (!slot) return position == 0 ? 0 : status::kNotOpen;
    std::array<std::uint8_t, kDataBufferSize> data;
    std::uint32_t length = kDataBufferSize;
    KeyBuffer key{};
    if (position == 0) {
        std::int16_t st = RecordCall(op::kGetPosition, slot->block, data.data(), length, key, 0, 0);
        // A failed position query also returns 0, so 0 stands for "none" as well as for failure.
        if (st != 0) return 0;
        std::int32_t pos;
        std::memcpy(&pos, data.data(), 4);
        return pos;
    }
    data.fill(' ');
    // The position goes in the first 4 bytes of the data buffer, in host byte order.
    std::memcpy(data.data(), &position, 4);
    std::int16_t st = RecordCall(op::kGetDirect, slot->block, data.data(), length, key, 0,
                                 static_cast<std::int8_t>(slot->currentKey));
    std::memcpy(slot->keyBuffer.data(), key.data(), slot->keyBuffer.size());
    if (st == recman::status::kDataBufferTooShort) st = 0;
    // The record is delivered only on success; on failure the key buffer has still been updated,
    // but the bound buffer keeps its old bytes.
    if (st == 0) DeliverRecord(*slot, data.data(), length, st);
    return st;
}

}  // namespace kuv::data
