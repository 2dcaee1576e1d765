#pragma once
#include <string>
#include <vector>

#include "platform/cp850.h"

// The module's own fixed texts, written in Catalan: each goes through the
// module's language file (Translate) just before it is shown or printed, so
// the file holds every one of them in Galician, Aranese and Spanish.
namespace kuv::report::text {

// The report.
inline const std::string kTitle = "RESUM DE REBUTS HORITZONTAL A ";
inline const std::string kOrderNumber = " AMB NÚMERO D'ORDRE "_cp850;
inline const std::string kPage = "PÀGINA "_cp850;
inline const std::string kReceipt = "REBUT";
inline const std::string kOwner = "COPROPIETARI";
inline const std::string kDefinable1 = "DEFINIB.1";
inline const std::string kDefinable2 = "DEFINIB.2";
inline const std::string kReceiptTotal = "*****TOTAL";
inline const std::string kCollectionAddress = "ADREÇA DE COBRAMENT"_cp850;
inline const std::string kDepartment = "DEPART.";
inline const std::string kTotal = "TOTAL";

// The selection form.
inline const std::string kMethods = "FORMES DE COBRAMENT :";
inline const std::string kConcepts = "CONCEPTES A EMETRE :";
inline const std::string kBadDate = "DATA INCORRECTA: AQUESTA DATA NO EXISTEIX";
inline const std::string kBadNumber = "NÚMERO INCORRECTE: ESCRIVIU NOMÉS XIFRES"_cp850;
inline const std::string kFromAfterTo = "LA PRIMERA FINCA I PROPIETARI VAN DESPRÉS DE L'ÚLTIMA"_cp850;
inline const std::string kNoMethod = "CAL TRIAR ALGUNA FORMA DE COBRAMENT (S)";
inline const std::string kBadMonth = "MES INCORRECTE: ESCRIVIU UN NÚMERO D'1 A 12"_cp850;
inline const std::string kRemittancesReversed = "LA PRIMERA REMESA VA DESPRÉS DE L'ÚLTIMA"_cp850;
inline const std::string kCodeTooLong = "AQUEST CODI TÉ MÉS XIFRES DE LES QUE CABEN AL CAMP: "_cp850;

// What stops the module or a report; the name of the file follows.
inline const std::string kNoForms = "NO ES POT LLEGIR EL FITXER DE PANTALLES ";
inline const std::string kNoSpool = "NO ES POT CREAR EL FITXER D'IMPRESSIÓ "_cp850;
inline const std::string kSpoolNotWritten = "NO ES POT ESCRIURE EL FITXER D'IMPRESSIÓ "_cp850;
inline const std::string kNoPrintProgram = "NO ES POT EXECUTAR EL PROGRAMA D'IMPRESSIÓ "_cp850;
inline const std::string kReadFailed = "NO ES POT LLEGIR EL FITXER; EL RESUM NO S'IMPRIMEIX: "_cp850;
inline const std::string kWorkFileIsALink = "UN FITXER DE TREBALL ÉS UN ENLLAÇ SIMBÒLIC I NO ES SEGUIRÀ: "_cp850;
inline const std::string kWorkDirectoryUnusable = "NO ES POT LLEGIR O ESCRIURE EL DIRECTORI DE TREBALL ";
inline const std::string kWorkFileNotOurs = "UN FITXER DE TREBALL NO ÉS UN FITXER DE L'USUARI I NO S'UTILITZARÀ: "_cp850;

// Every text above.
inline const std::vector<const std::string*> kAll = {
    &kTitle, &kOrderNumber, &kPage, &kReceipt, &kOwner, &kDefinable1, &kDefinable2, &kReceiptTotal,
    &kCollectionAddress, &kDepartment, &kTotal, &kMethods, &kConcepts, &kBadDate, &kBadNumber, &kFromAfterTo,
    &kNoMethod, &kBadMonth, &kRemittancesReversed, &kCodeTooLong, &kNoForms, &kNoSpool, &kSpoolNotWritten, &kNoPrintProgram, &kReadFailed, &kWorkFileIsALink,
    &kWorkFileNotOurs, &kWorkDirectoryUnusable};

// Told when the language file is missing, so it cannot come from there: the
// program holds it in the four languages.
std::string MissingLanguageFile();

}  // namespace kuv::report::text
