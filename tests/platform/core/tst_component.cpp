// The owner's component list read in one pass: the same components, in the same order, as reading it
// index by index, with destroyed components gone.
#include "platform/core/Component.h"

#include <QLineEdit>
#include <QWidget>
#include <memory>

#include <gtest/gtest.h>

namespace {

class EditComponent : public QLineEdit, public TComponentProtocol
{
public:
    explicit EditComponent(QWidget *owner) : QLineEdit(owner) { initComponent(owner); }
    ~EditComponent() override { releaseComponent(); }
    QObject *asObject() override { return this; }
};

QStringList namesOf(const QVector<TComponentProtocol *> &list)
{
    QStringList out;
    for (TComponentProtocol *c : list)
        out << c->GetName();
    return out;
}

} // namespace

TEST(ComponentList, AllComponentsInOrderInOnePass)
{
    QWidget form;
    EXPECT_TRUE(vandra::components(&form).isEmpty());
    EXPECT_TRUE(vandra::components(nullptr).isEmpty());

    auto *a = new TComponent(&form);
    a->SetName(QStringLiteral("A"));
    QWidget panel(&form);
    auto *onPanel = new EditComponent(&form);
    onPanel->setParent(&panel);   // placed on a panel, still owned by the form
    onPanel->SetName(QStringLiteral("Edit1"));
    auto *b = new TComponent(&form);
    b->SetName(QStringLiteral("B"));
    new QObject(&form);           // a plain child is no component

    const auto all = vandra::components(&form);
    EXPECT_EQ(namesOf(all), QStringList({"A", "Edit1", "B"}));
    ASSERT_EQ(all.size(), vandra::componentCount(&form));
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i], vandra::component(&form, i)) << i;

    delete a;
    EXPECT_EQ(namesOf(vandra::components(&form)), QStringList({"Edit1", "B"})) << "a destroyed component is gone";
}
