// Creates a Paradox table in a folder, fills it, and reads it back through a table and a query.
#include <platform/core/Application.h>
#include <platform/data/Query.h>
#include <platform/data/Session.h>
#include <platform/data/Table.h>
#include <cstdio>

int main(int argc, char **argv)
{
    vandra::Application app(argc, argv);
    Session->AddAlias("Hello", "STANDARD", {"PATH=" + QString::fromLocal8Bit(argc > 1 ? argv[1] : ".")});

    TTable parts;
    parts.SetDatabaseName("Hello");
    parts.SetTableName("Parts.db");
    parts.FieldDefs()->Add("PartNo", ftInteger, 0, true);
    parts.FieldDefs()->Add("Description", ftString, 30);
    parts.IndexDefs()->Add("", "PartNo", TIndexOptions(ixPrimary));
    parts.CreateTable();

    parts.Open();
    for (const auto &[no, text] : {std::pair{1, "Bolt"}, {2, "Nut"}, {3, "Washer"}}) {
        parts.Append();
        parts.FieldByName("PartNo")->SetAsInteger(no);
        parts.FieldByName("Description")->SetAsString(text);
        parts.Post();
    }
    parts.Close();

    TQuery query;
    query.SetDatabaseName("Hello");
    query.SetSQLText("SELECT PartNo, Description FROM \"Parts.db\" WHERE PartNo >= 2 ORDER BY PartNo");
    for (query.Open(); !query.Eof(); query.Next())
        std::printf("%d %s\n", query.FieldByName("PartNo")->AsInteger(),
                    qPrintable(query.FieldByName("Description")->AsString()));
    return 0;
}
