#pragma once
#include <string>
#include <vector>

namespace kuv::tools {

// What the print program tells the user, in the session's language (Catalan,
// Spanish, Galician, Aranese). "{}" in a text stands for what follows it in
// the arguments, in order.
enum class Say {
    CannotReadSpool,   // {} the spool
    SpoolIsALink,      // {} the spool
    SpoolNotOurs,      // {} the spool
    DamagedSpool,      // {} the spool, {} the line
    UnknownDevice,     // {} the device
    CannotWrite,       // {} the file
    NoPrintingSystem,  // {} the reason
    PrinterRefused,
    PrinterRefusedQueue,  // {} the queue
    NeedsTerminal,
    PressEnter,
    Preparing,
    WrittenTo,  // {} the file
    SentToPrinter,
    NoReceipts,
    Rendering,  // {} page, {} pages
    PreviewPage,      // {} page, {} pages
    PreviewKeys,
    TooLongForSheet,  // {} the spool, {} the line
    SheetName,
};

// The text, in UTF-8, with its arguments in place.
std::string Text(Say what, const std::vector<std::string>& arguments = {});

}  // namespace kuv::tools
