// Makes a Paradox table in a folder, fills it, and runs a query that the query builder's generator writes.
#include <platform/core/Application.h>
#include <platform/data/Query.h>
#include <platform/data/Session.h>
#include <platform/data/Table.h>
#include <querybuilder/QBDesign.h>
#include <cstdio>

int main(int argc, char **argv)
{
    vandra::Application app(argc, argv);
    Session->AddStandardAlias("Hello", argc > 1 ? argv[1] : ".", "PARADOX");
    TTable parts;
    parts.SetDatabaseName("Hello");
    parts.SetTableName("Parts.db");
    parts.FieldDefs()->Add("PartNo", ftInteger, 0, true);
    parts.FieldDefs()->Add("Description", ftString, 30);
    parts.CreateTable();
    parts.Open();
    for (int no = 1; const char *text : {"Bolt", "Nut", "Washer"}) {
        parts.Append();
        parts.FieldByName("PartNo")->SetAsInteger(no++);
        parts.FieldByName("Description")->SetAsString(text);
        parts.Post();
    }
    TQuery query;
    query.SetDatabaseName("Hello");
    query.SetSQLText(vandra::qb::GenerateSQL({.Tables = {"\"Parts.db\""}, .Fields = {"PartNo", "Description"},
                                              .Criteria = "PartNo >= 2", .SortFields = {"PartNo"}}));
    for (query.Open(); !query.Eof(); query.Next())
        std::printf("%d %s\n", query.FieldByName("PartNo")->AsInteger(),
                    qPrintable(query.FieldByName("Description")->AsString()));
}
