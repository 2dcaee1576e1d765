// Correcting and removing records while workstations work: each record is
// changed under its lock, as a workstation changes it, and all of a
// command's changes are one transaction.
#include <map>
#include <optional>

#include "commands.h"
#include "platform/cp850.h"
#include "recman/codes.h"
#include "tool_file.h"

namespace kuv::tools {

using namespace recman;

namespace {

// Finds and locks the n-th record (from 1, in key order) whose key 0 is `key`.
std::int16_t LockNth(ToolFile& file, const std::string& key, int n, const std::string& what, double wait,
                     std::string& record) {
    // GetEqual positions on the first record whose key 0 equals `key` and locks it. Each further
    // GetNext moves one record on in key order and locks it. For example, n=3 takes one GetEqual
    // and two GetNext calls, and each step checks that the key is still the same.
    std::int16_t st = ReadLocked(file, op::kGetEqual, record, key, what, wait);
    for (int i = 1; i < n && st == 0; ++i) {
        st = ReadLocked(file, op::kGetNext, record, key, what, wait);
        // Stepping past the last duplicate onto a different key counts as not found. Asking for
        // the third row of a key that has only two therefore gives kKeyNotFound.
        if (st == 0 && file.Spec().KeyValue(0, record) != key) st = status::kKeyNotFound;
    }
    // End of file met while stepping means the same thing: fewer than n records carry this key.
    return st == status::kEndOfFile ? status::kKeyNotFound : st;
}

// A lock on a record and a lock on the whole file get the same wording. Any other status is shown
// by its status text.
std::string Refusal(std::int16_t st, const std::string& what) {
    if (st == status::kRecordLocked || st == status::kFileLocked)
        return what + " is still locked by another program or workstation";
    return what + ": " + StatusText(st);
}

}  // namespace

int UpdateCommand(const std::string& root, const std::string& name, const std::string& inputName, const TextInput& how,
                  bool insert, double wait) {
    ChangeSource in;
    if (int failed = in.Open(root, name, inputName, how, false, "nothing was changed")) return failed;
    ToolFile& file = in.file;
    const DataFileNames& names = in.names;
    // With --raw, keys are still named by their fields where the definition is there.
    std::string error;
    // Any error from LoadFields is discarded. Without a definition, KeyText gets a null pointer
    // and shows keys without their field names.
    const std::optional<data::Definition> definition = in.definition ? in.definition : LoadFields(names, error);
    error.clear();
    FileTransaction transaction(file, names, "nothing was changed");
    if (int failed = transaction.Begin()) return failed;
    // Counting rows per key makes the k-th input row with a key replace the k-th stored record
    // with that key. Duplicates of key 0 are matched in order instead of all landing on the first
    // one.
    std::map<std::string, int> seen;  // rows met of each key
    std::string record, stored;
    int line = 0;
    long long replaced = 0, added = 0;
    while (in.records->Next(line, record, error)) {
        const std::string key = file.Spec().KeyValue(0, record);
        const std::string at = "line " + std::to_string(line);
        const std::string what = at + ": the record " + KeyText(file.Spec(), definition ? &*definition : nullptr, record);
        // The first row of a key asks for n=1, the second for n=2, and so on.
        const std::int16_t found = LockNth(file, key, ++seen[key], what, wait, stored);
        std::int16_t st;
        if (found == 0) {
            // The record just found and locked is the current position, and kUpdate replaces it
            // there.
            st = file.Call(op::kUpdate, record);
            ++replaced;
        } else if (found == status::kKeyNotFound && insert) {
            st = file.Call(op::kInsert, record);
            ++added;
        } else if (found == status::kKeyNotFound) {
            return transaction.Refuse(what + " is not in the file (--insert adds it)");
        } else {
            return transaction.Refuse(Refusal(found, what));
        }
        if (st != 0) return transaction.Refuse(Refusal(st, what));
    }
    if (!error.empty()) return transaction.Refuse(error);
    // An input that yields no record refuses the command, so an empty change is never committed.
    if (replaced + added == 0) return transaction.Refuse("no records in " + inputName);
    std::string done = Counted(replaced, "record", "records") + " replaced";
    if (insert) done += ", " + Counted(added, "added", "added");
    return transaction.Commit(done + " in " + names.dataPath);
}

int DeleteCommand(const std::string& root, const std::string& name, const std::vector<std::string>& keys, bool raw,
                  double wait) {
    const DataFileNames names = NamesFor(root, name);
    std::string error;
    std::optional<data::Definition> definition = LoadFields(names, error);
    if (!raw && !definition) return Fail(error);
    ToolFile file;
    if (!file.Open(names, false, error)) return Fail(error);
    const std::vector<const data::Field*> keyFields = raw ? std::vector<const data::Field*>{} : KeyFields(*definition);
    if (!raw && keyFields.empty()) return Fail("the fields of " + names.fieldsPath + " do not make up key 0: give the key with --raw");

    FileTransaction transaction(file, names, "nothing was deleted");
    if (int failed = transaction.Begin()) return failed;
    long long removed = 0;
    for (const std::string& typed : keys) {
        // The key's bytes, from the values of its fields as the export
        // writes them, or from hexadecimal.
        std::string key;
        if (raw) {
            // The hexadecimal must decode to exactly the length of key 0. For example, a 6-byte
            // key needs 12 digits.
            if (!data::FromHex(typed, key) || key.size() != file.Spec().keys[0].Length())
                return transaction.Refuse("the key '" + typed + "' is not " + std::to_string(2 * file.Spec().keys[0].Length()) +
                                          " hexadecimal digits");
        } else {
            std::string record = data::EmptyRecord(*definition), value = typed;
            std::vector<std::string> parts;
            // Splits the value on commas: "a,b" gives {"a","b"}, and a value with no comma gives
            // one part. A field value that itself holds a comma cannot be given here.
            for (std::size_t comma; (comma = value.find(',')) != std::string::npos; value.erase(0, comma + 1))
                parts.push_back(value.substr(0, comma));
            parts.push_back(value);
            std::string names0;
            for (const data::Field* f : keyFields) names0 += (names0.empty() ? "" : ",") + f->name;
            if (parts.size() != keyFields.size())
                return transaction.Refuse("the key '" + typed + "' is not " + names0 + " (values separated by commas)");
            for (std::size_t i = 0; i < parts.size(); ++i)
                if (!data::SetFieldText(*keyFields[i], record, platform::Utf8ToCp850(parts[i]), error))
                    return transaction.Refuse("the key '" + typed + "', " + keyFields[i]->name + ": " + error);
            key = file.Spec().KeyValue(0, record);
        }
        const std::string what = "the record " + typed;
        std::string stored;
        int here = 0;
        std::int16_t st;
        // Always asks for n=1: after each delete, the next record with the key becomes the first
        // one. The loop therefore removes every duplicate and stops at kKeyNotFound.
        while ((st = LockNth(file, key, 1, what, wait, stored)) == 0) {
            if ((st = file.Call(op::kDelete, stored)) != 0) return transaction.Refuse(Refusal(st, what));
            ++here;
        }
        // Any other status, such as a lock that was not freed in time, ends the whole command
        // through Refuse before anything is committed.
        if (st != status::kKeyNotFound) return transaction.Refuse(Refusal(st, what));
        // A key that matches no record refuses the command instead of being skipped.
        if (here == 0) return transaction.Refuse("no record has the key " + typed);
        removed += here;
    }
    return transaction.Commit(Counted(removed, "record", "records") + " deleted from " + names.dataPath);
}

}  // namespace kuv::tools
