// The report walk over a demo root made by the data tool, from the first
// property to the totals block, into a spool file; beside it, in the same run,
// the baseline: the same properties and owners read straight from SQLite in
// key order. Two sizes show whether memory grows with the number of owners.
// With KUV_BENCH_SERVER set to a libpq connection string, the walk over the
// larger root runs once more with the root's data on that server.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

#include "data/data_files.h"
#include "format/dates.h"
#include "print/spool.h"
#include "open_report.h"
#include "report/module_state.h"
#include "report/records.h"
#include "report/report_walk.h"

using namespace kuv;
using bench::OpenReport;

namespace {

const char* Server() { return std::getenv("KUV_BENCH_SERVER"); }

// A demo root of about that many owners; on the server when `onServer`.
std::string RootFor(int owners, bool onServer = false) {
    return bench::DemoRoot(owners, onServer ? Server() : "");
}

// The demo root's files read straight with SQLite, as fast as it goes: each
// property in key order, its owners, an owner's collection orders.
struct RawFiles {
    sqlite3 *properties = nullptr, *owners = nullptr, *orders = nullptr;
    sqlite3_stmt *eachProperty = nullptr, *itsOwners = nullptr, *ownersOrders = nullptr;
    explicit RawFiles(const std::string& root) {
        sqlite3_open_v2((root + "DADES/FinquesH.dat").c_str(), &properties, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_open_v2((root + "DADES/PropietH.dat").c_str(), &owners, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_open_v2((root + "DADES/CobramH.dat").c_str(), &orders, SQLITE_OPEN_READONLY, nullptr);
        for (sqlite3* db : {properties, owners, orders})
            sqlite3_exec(db, "PRAGMA cache_size=-16000; PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(properties, "SELECT data, k0 FROM records ORDER BY k0, pos", -1, &eachProperty, nullptr);
        sqlite3_prepare_v2(owners, "SELECT data FROM records WHERE k0 >= ?1 AND k0 < ?2 ORDER BY k0, pos", -1, &itsOwners,
                           nullptr);
        sqlite3_prepare_v2(orders, "SELECT data FROM records WHERE k0 >= ?1 ORDER BY k0, pos", -1, &ownersOrders, nullptr);
    }
    ~RawFiles() {
        for (sqlite3_stmt* stmt : {eachProperty, itsOwners, ownersOrders}) sqlite3_finalize(stmt);
        for (sqlite3* db : {properties, owners, orders}) sqlite3_close(db);
    }
    // The property's row into `property`, and its owners made ready to step
    // through: the owners' keys begin with the property's two bytes.
    void SelectOwnersOf(std::array<std::uint8_t, 1536>& property) {
        std::memcpy(property.data(), sqlite3_column_blob(eachProperty, 0),
                    static_cast<std::size_t>(sqlite3_column_bytes(eachProperty, 0)));
        const std::string from(static_cast<const char*>(sqlite3_column_blob(eachProperty, 1)), 2);
        const std::string to = from + "\xFF\xFF";
        sqlite3_bind_blob(itsOwners, 1, from.data(), 2, SQLITE_TRANSIENT);
        sqlite3_bind_blob(itsOwners, 2, to.data(), 4, SQLITE_TRANSIENT);
    }
};

long HeapKilobytes() {
    struct mallinfo2 m = mallinfo2();
    return static_cast<long>((m.arena + m.hblkhd) / 1024);
}

void WalkReport(benchmark::State& state, bool onServer) {
    OpenReport(RootFor(static_cast<int>(state.range(0)), onServer));
    const long heapBefore = HeapKilobytes();
    for (auto _ : state) {
        print::SpoolOpen("PDF");
        report::WriteReport();
        print::SpoolClose();
    }
    state.counters["pages"] = report::ModuleState.PageNumber;
    state.counters["heap_growth_kb"] = static_cast<double>(HeapKilobytes() - heapBefore);
    state.counters["heap_kb"] = static_cast<double>(HeapKilobytes());
    std::int16_t status;
    data::CloseAllDataFiles(status);
}

void BM_ReportWalk(benchmark::State& state) { WalkReport(state, false); }

void BM_ReportWalkServer(benchmark::State& state) {
    if (!Server()) return state.SkipWithError("KUV_BENCH_SERVER is not set");
    WalkReport(state, true);
}

void BM_Sqlite_PropertiesAndOwners(benchmark::State& state) {
    RawFiles files(RootFor(static_cast<int>(state.range(0))));
    std::array<std::uint8_t, 1536> property, owner;
    long read = 0;
    for (auto _ : state) {
        while (sqlite3_step(files.eachProperty) == SQLITE_ROW) {
            files.SelectOwnersOf(property);
            while (sqlite3_step(files.itsOwners) == SQLITE_ROW) {
                std::memcpy(owner.data(), sqlite3_column_blob(files.itsOwners, 0),
                            static_cast<std::size_t>(sqlite3_column_bytes(files.itsOwners, 0)));
                ++read;
            }
            sqlite3_reset(files.itsOwners);
        }
        sqlite3_reset(files.eachProperty);
        benchmark::DoNotOptimize(owner);
    }
    state.counters["owners"] = static_cast<double>(read) / static_cast<double>(state.iterations());
}

// The report's output, measured once: its spool's size and its records; and
// which owners (in the order the walk meets them) it looks up the collection
// orders of: those of the selection billed something who pay by bank.
struct SpoolShape {
    long bytes = 0, records = 0;
    std::vector<char> ordersLookedUp;
};

std::vector<char> OwnersWhoseOrdersAreLookedUp(const std::string& root) {
    OpenReport(root);
    auto& m = report::ModuleState;
    const int month = std::atoi(format::UnpackDigits(m.IssueDate.substr(2, 1)).c_str());
    std::vector<char> lookedUp;
    std::int16_t status = 0, ownerStatus = 0;
    for (data::ReadByKey(report::kProperties, 0, m.FromKey.substr(0, 2), 1, status); status == 0;
         data::ReadStep(report::kProperties, 1, status)) {
        const std::string property = report::records::PropertyKey();
        for (data::ReadByKey(report::kOwners, 0, property, 1, ownerStatus);
             ownerStatus == 0 && report::records::OwnerKey().substr(0, 2) == property;
             data::ReadStep(report::kOwners, 1, ownerStatus))
            lookedUp.push_back(report::OwnerSelected() && report::BillOwner(month) != 0 &&
                               report::records::Method() == 'B');
    }
    data::CloseAllDataFiles(status);
    return lookedUp;
}

SpoolShape ShapeOfTheReport(const std::string& root) {
    SpoolShape shape;
    // Counted as it is read: the spool never held in memory here, so the
    // walk's heap growth stays its own.
    FILE* f = std::fopen(bench::WriteReportSpool(root).c_str(), "rb");
    if (!f) return shape;
    int previous = 0;
    for (int c; (c = std::fgetc(f)) != EOF; previous = c) {
        ++shape.bytes;
        if (previous == '\r' && c == '\n') ++shape.records;
    }
    std::fclose(f);
    shape.ordersLookedUp = OwnersWhoseOrdersAreLookedUp(root);
    return shape;
}

// The fair limit of the report: straight from SQLite, exactly the records the
// report reads, in its order (each property; its owners; for each owner it
// bills who pays by bank, the collection orders up to the first standing one), and a
// file as big as the report's spool written in as many records, spread over
// the owners, each written as the spool writes them.
void BM_Sqlite_WhatTheReportReadsAndWrites(benchmark::State& state) {
    const std::string root = RootFor(static_cast<int>(state.range(0)));
    const SpoolShape shape = ShapeOfTheReport(root);
    if (shape.records == 0) return state.SkipWithError("no spool");
    RawFiles files(root);
    std::array<std::uint8_t, 1536> property, owner, order;
    const long perOwner = std::max(1L, shape.records / static_cast<long>(shape.ordersLookedUp.size()));
    const long recordLength = shape.bytes / shape.records - 2;
    const std::string record(static_cast<std::size_t>(recordLength), 'x');
    long read = 0, ordersRead = 0;
    for (auto _ : state) {
        FILE* out = std::fopen((root + "tmp/baseline.tmp").c_str(), "wb");
        long written = 0, bytes = 0;
        read = ordersRead = 0;
        while (sqlite3_step(files.eachProperty) == SQLITE_ROW) {
            files.SelectOwnersOf(property);
            while (sqlite3_step(files.itsOwners) == SQLITE_ROW) {
                std::memcpy(owner.data(), sqlite3_column_blob(files.itsOwners, 0),
                            static_cast<std::size_t>(sqlite3_column_bytes(files.itsOwners, 0)));
                if (static_cast<std::size_t>(read) >= shape.ordersLookedUp.size()) break;
                if (shape.ordersLookedUp[static_cast<std::size_t>(read++)]) {
                    sqlite3_bind_blob(files.ownersOrders, 1, owner.data(), 4, SQLITE_STATIC);
                    while (sqlite3_step(files.ownersOrders) == SQLITE_ROW) {
                        std::memcpy(order.data(), sqlite3_column_blob(files.ownersOrders, 0),
                                    static_cast<std::size_t>(sqlite3_column_bytes(files.ownersOrders, 0)));
                        ++ordersRead;
                        if (std::memcmp(order.data(), owner.data(), 4) != 0 || order[21] == 'P' || order[21] == 'D') break;
                    }
                    sqlite3_reset(files.ownersOrders);
                }
                for (long r = 0; r < perOwner && written < shape.records; ++r, ++written) {
                    fwrite_unlocked(record.data(), 1, record.size(), out);
                    fwrite_unlocked("\r\n", 1, 2, out);
                    bytes += recordLength + 2;
                }
            }
            sqlite3_reset(files.itsOwners);
        }
        sqlite3_reset(files.eachProperty);
        // What is left over: the rest of the records, the last one longer.
        for (; written < shape.records; ++written) {
            const long length = written + 1 == shape.records ? shape.bytes - bytes - 2 : recordLength;
            fwrite_unlocked(record.data(), 1, static_cast<std::size_t>(std::min(length, recordLength)), out);
            for (long extra = recordLength; extra < length; ++extra) fputc_unlocked('x', out);
            fwrite_unlocked("\r\n", 1, 2, out);
            bytes += length + 2;
        }
        std::fclose(out);
        if (bytes != shape.bytes) state.SkipWithError("not the spool's size");
        if (static_cast<std::size_t>(read) != shape.ordersLookedUp.size()) state.SkipWithError("not the report's owners");
    }
    state.counters["owners"] = static_cast<double>(read);
    state.counters["orders"] = static_cast<double>(ordersRead);
    state.counters["spool_records"] = static_cast<double>(shape.records);
    state.counters["spool_kb"] = static_cast<double>(shape.bytes) / 1024;
}

// The least work that gives the report's spool: the three files the walk
// reads, each in one sequential scan in key order without SQLite's mutexes,
// merged as the walk merges them (a property's owners follow it, an owner's
// collection orders are met as the scan of orders reaches its key), every
// record looked at where SQLite keeps it; and the spool's own records, made
// beforehand, written as the spool writes them, spread over the owners.
struct TightFiles {
    sqlite3 *properties = nullptr, *owners = nullptr, *orders = nullptr;
    sqlite3_stmt *eachProperty = nullptr, *eachOwner = nullptr, *eachOrder = nullptr;
    explicit TightFiles(const std::string& root) {
        const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
        sqlite3_open_v2((root + "DADES/FinquesH.dat").c_str(), &properties, flags, nullptr);
        sqlite3_open_v2((root + "DADES/PropietH.dat").c_str(), &owners, flags, nullptr);
        sqlite3_open_v2((root + "DADES/CobramH.dat").c_str(), &orders, flags, nullptr);
        for (sqlite3* db : {properties, owners, orders})
            sqlite3_exec(db, "PRAGMA cache_size=-16000; PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(properties, "SELECT data, k0 FROM records ORDER BY k0, pos", -1, &eachProperty, nullptr);
        sqlite3_prepare_v2(owners, "SELECT data, k0 FROM records ORDER BY k0, pos", -1, &eachOwner, nullptr);
        sqlite3_prepare_v2(orders, "SELECT data, k0 FROM records ORDER BY k0, pos", -1, &eachOrder, nullptr);
    }
    ~TightFiles() {
        for (sqlite3_stmt* stmt : {eachProperty, eachOwner, eachOrder}) sqlite3_finalize(stmt);
        for (sqlite3* db : {properties, owners, orders}) sqlite3_close(db);
    }
};

std::string_view Column(sqlite3_stmt* stmt, int column) {
    return {static_cast<const char*>(sqlite3_column_blob(stmt, column)),
            static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))};
}

void BM_Tight_ReportReadsAndWrites(benchmark::State& state) {
    const std::string root = RootFor(static_cast<int>(state.range(0)));
    const SpoolShape shape = ShapeOfTheReport(root);
    if (shape.records == 0) return state.SkipWithError("no spool");
    // The spool's records without their line ends, as the walk hands them to the stream.
    std::string spool;
    {
        FILE* in = std::fopen((root + "tmp/vezurize.tmp").c_str(), "rb");
        char piece[65536];
        for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, in)) > 0;) spool.append(piece, n);
        std::fclose(in);
    }
    std::vector<std::string_view> records;
    for (std::size_t at = 0; at < spool.size();) {
        const std::size_t end = spool.find("\r\n", at);
        records.emplace_back(spool.data() + at, end - at);
        at = end + 2;
    }
    TightFiles files(root);
    const std::size_t perOwner = std::max<std::size_t>(1, records.size() / shape.ordersLookedUp.size());
    long read = 0, ordersRead = 0;
    for (auto _ : state) {
        FILE* out = std::fopen((root + "tmp/baseline.tmp").c_str(), "wb");
        std::size_t written = 0;
        read = ordersRead = 0;
        int ownerRc = sqlite3_step(files.eachOwner), orderRc = sqlite3_step(files.eachOrder);
        while (sqlite3_step(files.eachProperty) == SQLITE_ROW) {
            const std::string_view property = Column(files.eachProperty, 0);
            for (; ownerRc == SQLITE_ROW; ownerRc = sqlite3_step(files.eachOwner)) {
                const std::string_view owner = Column(files.eachOwner, 0);
                if (owner.compare(0, 2, property.substr(0, 2)) != 0) break;
                if (static_cast<std::size_t>(read) >= shape.ordersLookedUp.size()) break;
                if (shape.ordersLookedUp[static_cast<std::size_t>(read++)]) {
                    const std::string_view ownerSort = Column(files.eachOwner, 1);
                    // The orders below this owner's key belong to owners not looked up.
                    while (orderRc == SQLITE_ROW && Column(files.eachOrder, 1) < ownerSort)
                        orderRc = sqlite3_step(files.eachOrder);
                    for (; orderRc == SQLITE_ROW; orderRc = sqlite3_step(files.eachOrder)) {
                        const std::string_view order = Column(files.eachOrder, 0);
                        ++ordersRead;
                        if (order.compare(0, 4, owner.substr(0, 4)) != 0 || order[21] == 'P' || order[21] == 'D') break;
                    }
                }
                for (std::size_t r = 0; r < perOwner && written < records.size(); ++r, ++written) {
                    fwrite_unlocked(records[written].data(), 1, records[written].size(), out);
                    fwrite_unlocked("\r\n", 1, 2, out);
                }
            }
        }
        for (; written < records.size(); ++written) {
            fwrite_unlocked(records[written].data(), 1, records[written].size(), out);
            fwrite_unlocked("\r\n", 1, 2, out);
        }
        for (sqlite3_stmt* stmt : {files.eachProperty, files.eachOwner, files.eachOrder}) sqlite3_reset(stmt);
        const long bytes = std::ftell(out);
        std::fclose(out);
        if (bytes != shape.bytes) state.SkipWithError("not the spool's size");
        if (static_cast<std::size_t>(read) != shape.ordersLookedUp.size()) state.SkipWithError("not the report's owners");
    }
    state.counters["owners"] = static_cast<double>(read);
    state.counters["orders"] = static_cast<double>(ordersRead);
    state.counters["spool_records"] = static_cast<double>(records.size());
}

}  // namespace

BENCHMARK(BM_Sqlite_WhatTheReportReadsAndWrites)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Tight_ReportReadsAndWrites)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Sqlite_PropertiesAndOwners)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportWalk)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ReportWalkServer)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
