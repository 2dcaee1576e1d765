/*
 * Gives the print program's messages in the session's language. `For` maps each `Say` value to
 * four texts, always in the order Catalan, Spanish, Galician, Aranese. `Text` then picks one by
 * `session::Session.Idioma` and fills each "{}" in turn from its arguments. A new message needs a
 * `Say` value, a case here, and callers that pass as many arguments as its texts hold "{}".
 */
#include "messages.h"

#include "locale/four_languages.h"
#include "session/session.h"

namespace kuv::tools {

namespace {

using Texts = locale::FourLanguages;

// Each case returns all four language versions. Every version must hold the same number of "{}",
// in the same order, because one argument list serves all four.
Texts For(Say what) {
    switch (what) {
        case Say::CannotReadSpool:
            // Used both when the spool cannot be opened and when reading it fails part-way.
            return {"No es pot llegir el fitxer d'impressió {}.", "No se puede leer el fichero de impresión {}.",
                    "Non se pode ler o ficheiro de impresión {}.", "Non se pòt léger eth fichèr d'impression {}."};
        case Say::SpoolIsALink:
            return {"El fitxer d'impressió {} és un enllaç simbòlic: no es llegeix.",
                    "El fichero de impresión {} es un enlace simbólico: no se lee.",
                    "O ficheiro de impresión {} é unha ligazón simbólica: non se le.",
                    "Eth fichèr d'impression {} ei un ligam simbolic: non se legís."};
        case Say::SpoolNotOurs:
            return {"El fitxer d'impressió {} no és un fitxer de l'usuari: no es llegeix.",
                    "El fichero de impresión {} no es un fichero del usuario: no se lee.",
                    "O ficheiro de impresión {} non é un ficheiro do usuario: non se le.",
                    "Eth fichèr d'impression {} non ei un fichèr der usuari: non se legís."};
        // Two placeholders: the spool path, then the damaged line. For example,
        // {"/tmp/x/vezurize.tmp", "12"} fills in as "... malmès (línia 12)".
        case Say::DamagedSpool:
            return {"El fitxer d'impressió {} està malmès (línia {}).",
                    "El fichero de impresión {} está dañado (línea {}).",
                    "O ficheiro de impresión {} está danado (liña {}).",
                    "Eth fichèr d'impression {} ei espatlat (linha {})."};
        // Names only the main device words. The aliases that are also accepted (SCREEN, TXT, FULL,
        // IMPRESSORA, PRINTER) are not listed.
        case Say::UnknownDevice:
            return {"La sortida «{}» no existeix: feu servir PANTALLA, TEXT, PDF, XLSX o LP.",
                    "La salida «{}» no existe: use PANTALLA, TEXT, PDF, XLSX o LP.",
                    "A saída «{}» non existe: use PANTALLA, TEXT, PDF, XLSX ou LP.",
                    "Era sortida «{}» non existís: utilizatz PANTALLA, TEXT, PDF, XLSX o LP."};
        // Callers may append a cairo reason in parentheses after this full stop.
        case Say::CannotWrite:
            return {"No es pot escriure {}.", "No se puede escribir {}.", "Non se pode escribir {}.",
                    "Non se pòt escríuer {}."};
        // The placeholder receives the reason reported when lp could not be started.
        case Say::NoPrintingSystem:
            return {"No es pot posar en marxa el sistema d'impressió (lp): {}.",
                    "No se puede poner en marcha el sistema de impresión (lp): {}.",
                    "Non se pode pór en marcha o sistema de impresión (lp): {}.",
                    "Non se pòt méter en marcha eth sistèma d'impression (lp): {}."};
        // Chosen when no queue was named. A named queue uses `PrinterRefusedQueue` instead.
        case Say::PrinterRefused:
            return {"El sistema d'impressió no ha acceptat l'informe.",
                    "El sistema de impresión no ha aceptado el informe.",
                    "O sistema de impresión non aceptou o informe.",
                    "Eth sistèma d'impression non a acceptat eth rapòrt."};
        case Say::PrinterRefusedQueue:
            return {"La impressora {} no ha acceptat l'informe.", "La impresora {} no ha aceptado el informe.",
                    "A impresora {} non aceptou o informe.", "Era impressòra {} non a acceptat eth rapòrt."};
        case Say::NeedsTerminal:
            return {"La sortida per pantalla necessita un terminal.", "La salida por pantalla necesita un terminal.",
                    "A saída por pantalla precisa un terminal.", "Era sortida per ecran a besonh d'un terminau."};
        // Printed without a newline, followed by a space, while the program waits for a line on
        // stdin.
        case Say::PressEnter:
            return {"Premeu Retorn per continuar.", "Pulse Intro para continuar.", "Prema Intro para continuar.",
                    "Quichatz Entrada entà contunhar."};
        case Say::Preparing:
            return {"S'està preparant l'informe...", "Se está preparando el informe...", "Estase a preparar o informe...",
                    "S'amanís eth rapòrt..."};
        // No full stop at the end, so the path ends the message as it is.
        case Say::WrittenTo:
            return {"L'informe és a {}", "El informe está en {}", "O informe está en {}", "Eth rapòrt ei en {}"};
        case Say::SentToPrinter:
            return {"L'informe s'ha enviat a la impressora.", "El informe se ha enviado a la impresora.",
                    "O informe enviouse á impresora.", "Eth rapòrt s'a mandat ara impressòra."};
        case Say::NoReceipts:
            return {"Aquesta selecció no té cap rebut: no hi ha res a imprimir.",
                    "Esta selección no tiene ningún recibo: no hay nada que imprimir.",
                    "Esta selección non ten ningún recibo: non hai nada que imprimir.",
                    "Aguesta seleccion non a cap de recibut: non i a arren a imprimir."};
        // Redrawn after "\r" on the same line, so each update overwrites the previous count.
        case Say::Rendering:
            return {"Pàgina {} de {}", "Página {} de {}", "Páxina {} de {}", "Pagina {} de {}"};
        case Say::PreviewPage:
            return {"Pàg. {}/{}", "Pág. {}/{}", "Páx. {}/{}", "Pag. {}/{}"};
        case Say::PreviewKeys:
            return {"AvPàg RePàg: pantalla  + -: pàgina  Inici Fi  fletxes  Esc: sortir",
                    "AvPág RePág: pantalla  + -: página  Inicio Fin  flechas  Esc: salir",
                    "AvPáx RePáx: pantalla  + -: páxina  Inicio Fin  frechas  Esc: saír",
                    "AvPag RePag: ecran  + -: pagina  Inici Fin  flèches  Esc: gésser"};
        // Two placeholders: the spool path and the first line that does not fit in a sheet.
        case Say::TooLongForSheet:
            return {"L'informe del fitxer d'impressió {} té més línies de les que cap en un full de càlcul (línia {}).",
                    "El informe del fichero de impresión {} tiene más líneas de las que caben en una hoja de cálculo (línea {}).",
                    "O informe do ficheiro de impresión {} ten máis liñas das que caben nunha folla de cálculo (liña {}).",
                    "Eth rapòrt deth fichèr d'impression {} a mès de linhes que non ne càben en un hèish de calcul (linha {})."};
        // A plain word with no placeholder, used as the sheet's name.
        case Say::SheetName:
            return {"Informe", "Informe", "Informe", "Rapòrt"};
    }
    // Reached only by a `Say` value that has no case above, which then gives empty text in every
    // language.
    return {"", "", "", ""};
}

}  // namespace

// Looks up the language on every call, so a change to the session's language takes effect in the
// next message.
std::string Text(Say what, const std::vector<std::string>& arguments) {
    return locale::InLanguage(For(what), session::Session.Idioma, arguments);
}

}  // namespace kuv::tools
