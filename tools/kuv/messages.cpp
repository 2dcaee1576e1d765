/*
 * Looks up the text of each Say value in four languages and passes the four, the session's
 * language and the arguments to locale::InLanguage, which gives the one text returned. For holds
 * the texts in a switch over every enumerator, and Text is the only function other files call. The
 * number and order of "{}" in each text must match the arguments the header lists for that Say
 * value, because the arguments fill them in order.
 */
#include "messages.h"

#include "locale/four_languages.h"

namespace kuv::tools::starter {

namespace {

using Texts = locale::FourLanguages;

// Each case returns the same message four times, always in this order: Catalan, Spanish, Galician,
// Occitan.
Texts For(Say what) {
    switch (what) {
        case Say::NoRoot:
            // Takes no argument, so this text has no placeholder. It lists the three places where
            // the root can be given instead.
            return {"No se sap on és l'arrel de la suite: doneu --root DIR, definiu KUVROOT o escriviu "
                    "Root= a la secció [Suite] de /etc/kuv/kuv.ini.",
                    "No se sabe dónde está la raíz de la suite: indique --root DIR, defina KUVROOT o escriba "
                    "Root= en la sección [Suite] de /etc/kuv/kuv.ini.",
                    "Non se sabe onde está a raíz da suite: indique --root DIR, defina KUVROOT ou escriba "
                    "Root= na sección [Suite] de /etc/kuv/kuv.ini.",
                    "Non se sap a on ei era arrel dera suita: balhatz --root DIR, definitz KUVROOT o escrivetz "
                    "Root= ena seccion [Suite] de /etc/kuv/kuv.ini."};
        case Say::RootMissing:
            return {"L'arrel de la suite {} no existeix.", "La raíz de la suite {} no existe.",
                    "A raíz da suite {} non existe.", "Era arrel dera suita {} non existís."};
        case Say::RootNotADirectory:
            return {"L'arrel de la suite {} no és un directori.", "La raíz de la suite {} no es un directorio.",
                    "A raíz da suite {} non é un directorio.", "Era arrel dera suita {} non ei un repertòri."};
        case Say::RootUnusable:
            return {"No es pot fer servir l'arrel de la suite {}: {}.", "No se puede usar la raíz de la suite {}: {}.",
                    "Non se pode usar a raíz da suite {}: {}.", "Non se pòt utilizar era arrel dera suita {}: {}."};
        // The first "{}" is the root directory and the second is the form file that is missing
        // from it, in every language.
        case Say::RootWithoutForms:
            return {"{} no sembla l'arrel de la suite: no hi ha {} (copieu-hi /usr/share/kuv/root o feu "
                    "kuvdata update-root).",
                    "{} no parece la raíz de la suite: no está {} (copie en ella /usr/share/kuv/root o ejecute "
                    "kuvdata update-root).",
                    "{} non semella a raíz da suite: non está {} (copie nela /usr/share/kuv/root ou execute "
                    "kuvdata update-root).",
                    "{} non semble era arrel dera suita: i manque {} (copiatz-i /usr/share/kuv/root o "
                    "executatz kuvdata update-root)."};
        // Takes no argument: it names the two variables a work directory can come from.
        case Say::NoHome:
            return {"No hi ha directori de treball: definiu KUVTMP o HOME.",
                    "No hay directorio de trabajo: defina KUVTMP o HOME.",
                    "Non hai directorio de traballo: defina KUVTMP ou HOME.",
                    "I a pas de repertòri de trabalh: definitz KUVTMP o HOME."};
        case Say::WorkDirUnusable:
            return {"No es pot fer servir el directori de treball {}: {}.",
                    "No se puede usar el directorio de trabajo {}: {}.",
                    "Non se pode usar o directorio de traballo {}: {}.",
                    "Non se pòt utilizar eth repertòri de trabalh {}: {}."};
        case Say::NoModule:
            return {"No es troba el programa {}.", "No se encuentra el programa {}.", "Non se atopa o programa {}.",
                    "Non se tròbe eth programa {}."};
        case Say::CannotWrite:
            return {"No es pot escriure {}: {}.", "No se puede escribir {}: {}.", "Non se pode escribir {}: {}.",
                    "Non se pòt escríuer {}: {}."};
        case Say::CannotStart:
            return {"No es pot posar en marxa {}: {}.", "No se puede poner en marcha {}: {}.",
                    "Non se pode pór en marcha {}: {}.", "Non se pòt méter en marcha {}: {}."};
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer. Every
    // language then gets an empty text.
    return {"", "", "", ""};
}

}  // namespace

std::string Text(const std::string& language, Say what, const std::vector<std::string>& arguments) {
    // The arguments default to an empty list in the header, for the texts that have no "{}".
    return locale::InLanguage(For(what), language, arguments);
}

}  // namespace kuv::tools::starter
