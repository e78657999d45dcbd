// TDBDlg, the base of the data dialog components: a component of its owner holding one data-source
// reference that reads as null once the data source is gone.
#include "search/DBDlg.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The base keeps its reference protected; each descendant decides how to publish it.
class ProbeDlg : public TDBDlg
{
public:
    using TDBDlg::TDBDlg;
    void set(TDataSource *s) { FDataSource = s; }
    TDataSource *get() const { return FDataSource; }
};

} // namespace

TEST(DBDlg, IsAComponentOfItsOwner)
{
    TComponent owner;
    auto *dlg = new ProbeDlg(&owner);
    dlg->SetName(QStringLiteral("DBDlg1"));
    EXPECT_EQ(dlg->Owner(), &owner);
    EXPECT_EQ(owner.FindComponent(QStringLiteral("DBDlg1")), dlg);
    EXPECT_EQ(dlg->get(), nullptr) << "no data source after construction";
}

TEST(DBDlg, ReferenceToADestroyedDataSourceReadsAsNone)
{
    ProbeDlg dlg;
    auto source = std::make_unique<TDataSource>();
    dlg.set(source.get());
    EXPECT_EQ(dlg.get(), source.get());
    source.reset();
    EXPECT_EQ(dlg.get(), nullptr);
}
