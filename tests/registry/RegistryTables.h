// The registrations the package must make, row by row, and whether the class or editor of a row is
// part of this build (its header is there). Rows of parts not built are named in the tests' skip
// messages instead of being checked.
#pragma once

#include <QString>
#include <QStringList>

namespace regtest {

// One class expected on one palette page. The tests compare the rows as an ordered list, so the
// order of rows within a table is part of what is checked. A row with built false is dropped from
// the expected list and named in the skip message.
struct PaletteRow {
    const char *page;
    const char *className;
    bool built;
};

// One expected property editor registration. The number is its place in the whole sequence: the
// order test picks rows by it, 1 to 15 before the component editors and 16 to 18 after them. It
// walks the array from the top for each range, so the rows must stay in ascending order.
struct PropertyEditorRow {
    int number;
    const char *propertyType;
    const char *componentClass;
    const char *property;
    const char *editorClass;
    bool built;
};

struct ComponentEditorRow {
    const char *componentClass;
    const char *editorClass;
    bool built;
};

#if __has_include("utils/Stack.h")
// Each flag is decided at compile time by whether the header can be found. The tables hold class
// names as text only, so they compile without including any of these headers, and one test source
// serves both full and partial builds.
inline constexpr bool kStack = true;
#else
inline constexpr bool kStack = false;
#endif
#if __has_include("utils/FindWin.h")
inline constexpr bool kFindWin = true;
#else
inline constexpr bool kFindWin = false;
#endif
#if __has_include("utils/RPanel.h")
inline constexpr bool kRPanel = true;
#else
inline constexpr bool kRPanel = false;
#endif
#if __has_include("utils/DBStatus.h")
inline constexpr bool kDBStatus = true;
#else
inline constexpr bool kDBStatus = false;
#endif
#if __has_include("utils/DBButton.h")
inline constexpr bool kDBButton = true;
#else
inline constexpr bool kDBButton = false;
#endif
#if __has_include("utils/DMVandra.h")
inline constexpr bool kDMVandra = true;
#else
inline constexpr bool kDMVandra = false;
#endif
#if __has_include("tablestruct/TblStruc.h")
inline constexpr bool kTblStruc = true;
#else
inline constexpr bool kTblStruc = false;
#endif
#if __has_include("search/DBKeyCombo.h")
inline constexpr bool kKeyCombo = true;
#else
inline constexpr bool kKeyCombo = false;
#endif
#if __has_include("search/DBLocate.h")
inline constexpr bool kLocate = true;
#else
inline constexpr bool kLocate = false;
#endif
#if __has_include("search/DBInc.h")
inline constexpr bool kInc = true;
#else
inline constexpr bool kInc = false;
#endif
#if __has_include("search/DBIncDialog.h")
inline constexpr bool kIncDialog = true;
#else
inline constexpr bool kIncDialog = false;
#endif
#if __has_include("search/DBLocateDialog.h")
inline constexpr bool kLocateDialog = true;
#else
inline constexpr bool kLocateDialog = false;
#endif
#if __has_include("search/DBLookupDialog.h")
inline constexpr bool kLookupDialog = true;
#else
inline constexpr bool kLookupDialog = false;
#endif
#if __has_include("search/DBEditLkDlg.h")
inline constexpr bool kEditLkDlg = true;
#else
inline constexpr bool kEditLkDlg = false;
#endif
#if __has_include("search/AllPropEditor.h")
// Rows 8 to 18 of the property editors and all component editors need this header as well as the
// component's own. With kLocate true and kAllProp false, TDBLocate is still expected on its page
// while row 8 counts as not built.
inline constexpr bool kAllProp = true;
#else
inline constexpr bool kAllProp = false;
#endif

// ZoltReg's two page calls, then the units' own calls.
inline const PaletteRow kBonus[] = {
    {"Bonus", "TStack", kStack}, {"Bonus", "TDateDialog", true}, {"Bonus", "TEditBtn", true},
    {"Bonus", "TFindWindow", kFindWin}, {"Bonus", "TRPanel", kRPanel},
};
// A row with a literal true is required in every build; the others follow their flag. Leaving one
// out does not disturb the rest: without TTblStruc the expected list goes straight from TDBStatus
// to TDBKeyCombo.
inline const PaletteRow kVandra[] = {
    {"Vandra", "TQBuilder", true},          {"Vandra", "TThreadQuery", true},
    {"Vandra", "TDBDateDialog", true},      {"Vandra", "TDBEditBtn", true},
    {"Vandra", "TDBStatus", kDBStatus},     {"Vandra", "TTblStruc", kTblStruc},
    {"Vandra", "TDBKeyCombo", kKeyCombo},   {"Vandra", "TDBLocate", kLocate},
    {"Vandra", "TDBInc", kInc},             {"Vandra", "TDBIncDialog", kIncDialog},
    {"Vandra", "TDBLocateDialog", kLocateDialog}, {"Vandra", "TDBLookupDialog", kLookupDialog},
    {"Vandra", "TDBButton", kDBButton},     {"Vandra", "TDBEditLkDlg", kEditLkDlg},
    {"Vandra", "TDBEditDateDlg", true},     {"Vandra", "TDMVandra", kDMVandra},
};
// Second registrations, expected after the page calls of ZoltReg, one call per row. TDBKeyCombo
// gets a further page this way, while TDBEditDateDlg repeats a page that already has it.
inline const PaletteRow kUnitCalls[] = {
    {"Custom", "TDBKeyCombo", kKeyCombo},
    {"Vandra", "TDBEditDateDlg", true},
};

// All five fields before built take part in the checks. Rows 13, 15 and 18 use
// TSearchFieldProperty where their neighbours use TDBFieldProperty, so copying a row needs care
// with the last name.
inline const PropertyEditorRow kPropertyEditors[] = {
    {1, "QString", "TQBuilder", "DatabaseName", "TQBDatabaseNameProperty", true},
    {2, "TStrings", "TQBuilder", "SQLList", "TQBSQLProperty", true},
    {3, "QString", "TQBuilder", "FileAlias", "TQBFileAliasProperty", true},
    {4, "QString", "TQBuilder", "FileName", "TQBFileNameProperty", true},
    {5, "TStringList", "TQBuilder", "Tables", "TQBTablesProperty", true},
    {6, "TFieldStruc", "TTblStruc", "Fields", "TFieldIndexStrucProperty", kTblStruc},
    {7, "TIndexStruc", "TTblStruc", "Indexes", "TFieldIndexStrucProperty", kTblStruc},
    {8, "QString", "TDBLocate", "SearchField", "TDBFieldProperty", kLocate && kAllProp},
    {9, "QString", "TDBInc", "SearchField", "TDBFieldProperty", kInc && kAllProp},
    {10, "QString", "TDBKeyCombo", "IniField", "TDBFieldProperty", kKeyCombo && kAllProp},
    {11, "QString", "TDBIncDialog", "IniField", "TDBFieldProperty", kIncDialog && kAllProp},
    {12, "QString", "TDBLocateDialog", "IniField", "TDBFieldProperty", kLocateDialog && kAllProp},
    {13, "QString", "TDBLookupDialog", "IniField", "TSearchFieldProperty", kLookupDialog && kAllProp},
    {14, "QString", "TDBLookupDialog", "FieldName", "TDBFieldProperty", kLookupDialog && kAllProp},
    {15, "QString", "TDBLookupDialog", "SearchField", "TSearchFieldProperty", kLookupDialog && kAllProp},
    {16, "QString", "TDBEditLkDlg", "IniField", "TDBFieldProperty", kEditLkDlg && kAllProp},
    {17, "QString", "TDBEditLkDlg", "KeyField", "TDBFieldProperty", kEditLkDlg && kAllProp},
    {18, "QString", "TDBEditLkDlg", "SearchField", "TSearchFieldProperty", kEditLkDlg && kAllProp},
};

// Listed in registration order, which is the reverse of the order these three dialogs have on the
// palette page.
inline const ComponentEditorRow kComponentEditors[] = {
    {"TDBLookupDialog", "TPreviewDlgEditor", kLookupDialog && kAllProp},
    {"TDBLocateDialog", "TPreviewDlgEditor", kLocateDialog && kAllProp},
    {"TDBIncDialog", "TPreviewDlgEditor", kIncDialog && kAllProp},
};

// The classes with a palette image: each distinct class of the palette table, and its colours.
struct ImageRow {
    // The upper-cased name gives the expected resource path: TStack becomes
    // :/vandra/palette/TSTACK.png.
    const char *className;
    // Compared for equality with the size of the image's colour table, so an image saved again
    // with unused colours trimmed fails although it looks the same.
    int colours;
};
// Holds 21 rows, the five of kBonus and the sixteen of kVandra. There is no built flag: the image
// is looked up by name, so it must exist even when the class is not part of the build.
inline const ImageRow kImages[] = {
    {"TStack", 16}, {"TDateDialog", 16}, {"TEditBtn", 16}, {"TFindWindow", 16}, {"TRPanel", 16},
    {"TQBuilder", 16}, {"TThreadQuery", 16}, {"TDBDateDialog", 16}, {"TDBEditBtn", 16}, {"TDBStatus", 16},
    {"TTblStruc", 256}, {"TDBKeyCombo", 256}, {"TDBLocate", 16}, {"TDBInc", 16}, {"TDBIncDialog", 256},
    {"TDBLocateDialog", 16}, {"TDBLookupDialog", 16}, {"TDBButton", 16}, {"TDBEditLkDlg", 16},
    {"TDBEditDateDlg", 16}, {"TDMVandra", 16},
};

} // namespace regtest
