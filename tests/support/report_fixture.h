/*
 * Builds on the console fixture by copying the built suite root into the test directory and
 * pointing the session at it, in Catalan with a fixed work date and year. It then loads the
 * module's form and opens its files. Tests seed data with Add, which reads the file's definition,
 * fills every field and inserts through the record manager. SetValue writes into form fields, and
 * SpoolRecords reads back the spool output. The destructor closes all data files and resets the
 * spool.
 */
#pragma once
#include <filesystem>
#include <map>

#include "console/data_notices_on_screen.h"
#include "data/data_files.h"
#include "data/definition.h"
#include "format/dates.h"
#include "locale/forms.h"
#include "locale/language.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "print/spool.h"
#include "recman/codes.h"
#include "report/module_files.h"
#include "report/module_state.h"
#include "support/console_fixture.h"
#include "support/recman_fixture.h"

namespace kuv::test {

// A suite root made of the delivered files of the build, with the module's
// form loaded and its five files open: records are added through the record
// manager, field by field as the definitions name them.
class ReportTest : public ConsoleTest {
protected:
    ReportTest() {
        data::ResetDataState();
        // Data notices are shown on the in-memory screen, so tests can read them through Row and
        // Cells.
        data::DataState.notices = console::DataNoticesOnScreen();
        report::ResetModuleState();
        locale::ResetFormSet();
        print::ResetSpoolState();
        std::filesystem::copy(KUV_BUILD_ROOT, dir.path() + "/root", std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(dir.path() + "/root/DADES");
        std::filesystem::create_directories(dir.path() + "/tmp");
        // The session takes paths in the system form, with backslashes and a trailing separator,
        // as SystemDir produces them.
        session::Session.RootDir = dir.SystemDir() + "root\\";
        session::Session.TempDir = dir.SystemDir() + "tmp\\";
        session::Session.Idioma = "CAT";
        session::Session.WorkDate = format::PackDigits("20261207");
        platform::Clock.fixedYear = 2026;
        locale::LanguageState.ModuleName = report::ModuleState.ModuleName = "MOLTAVIX";
        // Throwing here instead of ending the process means an access error fails only the running
        // test.
        data::DataState.endProgram = [](int) { throw std::runtime_error("the access error ended the program"); };
        EXPECT_TRUE(locale::LoadForms("MOLTAVIX"));
        report::SetFormDefaults();
        report::OpenModuleFiles();
    }
    ~ReportTest() override {
        std::int16_t status;
        data::CloseAllDataFiles(status);
        print::ResetSpoolState();
    }

    using Fields = std::map<std::string, std::string>;
    // Adds a record; fields not named are blank (numbers 0).
    void Add(const std::string& file, const Fields& fields, const std::map<std::size_t, char>& bytes = {}) {
        const std::string root = dir.path() + "/root/";
        data::Definition d;
        std::string error;
        ASSERT_TRUE(data::ParseDefinition(*platform::ReadWholeFile(root + "ddf/" + file + ".def"), d, error)) << error;
        // The record starts as blanks of the definition's length. Each defined field is then set
        // from the map, or from empty text when the map does not name it. Names in `fields` that
        // the definition lacks are ignored.
        std::string record(d.spec.recordLength, ' ');
        for (const data::Field& f : d.fields) {
            auto it = fields.find(f.name);
            ASSERT_TRUE(data::SetFieldText(f, record, it == fields.end() ? "" : it->second, error)) << f.name << ": " << error;
        }
        // Raw bytes are applied last, so they override whatever the field text put at those
        // offsets.
        for (const auto& [offset, value] : bytes) record[offset] = value;
        RecordFile rf;
        ASSERT_EQ(rf.Call(recman::op::kOpen, root + "DADES/" + file + ".dat"), 0);
        ASSERT_EQ(rf.Call(recman::op::kInsert, {}, 0, d.spec.recordLength, record), 0) << file;
        rf.Call(recman::op::kClose);
    }
    void SetValue(int field, const std::string& value) {
        // The width is kept: for a 5-wide field, "AB" becomes "AB   ", and "ABCDEFG" becomes
        // "ABCDE".
        std::string& buffer = locale::Field(1, field).value;
        const std::size_t width = buffer.size();
        buffer = value;
        buffer.resize(width, ' ');
    }
    std::vector<std::string> SpoolRecords() {
        std::vector<std::string> records;
        // Records are split on CRLF. Trailing text without a final CRLF is dropped, so
        // "A\r\nB\r\nC" gives {"A","B"}.
        const std::string text = dir.Read("tmp/vezurize.tmp");
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find("\r\n", pos);
            if (end == std::string::npos) break;
            records.push_back(text.substr(pos, end - pos));
            pos = end + 2;
        }
        return records;
    }
};

}  // namespace kuv::test
