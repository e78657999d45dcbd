#include "VandraDesignerPlugin.h"

#include "platform/core/Application.h"
#include "platform/design/DesignRegistry.h"
#include "platform/design/Designer.h"

#include <QAction>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerFormWindowInterface>
#include <QtDesigner/QExtensionManager>
#include <QPixmap>
#include <QWidget>

namespace {

// Where applications find each visual class.
QString headerOf(const QString &className)
{
    static const QHash<QString, QString> headers{
        {QStringLiteral("TEditBtn"), QStringLiteral("editdate/EditBtn.h")},
        {QStringLiteral("TDBEditBtn"), QStringLiteral("editdate/DBEditBtn.h")},
        {QStringLiteral("TDBEditDateDlg"), QStringLiteral("editdate/DBEditDateDlg.h")},
        {QStringLiteral("TRPanel"), QStringLiteral("utils/RPanel.h")},
        {QStringLiteral("TDBButton"), QStringLiteral("utils/DBButton.h")},
        {QStringLiteral("TDBKeyCombo"), QStringLiteral("search/DBKeyCombo.h")},
        {QStringLiteral("TDBLocate"), QStringLiteral("search/DBLocate.h")},
        {QStringLiteral("TDBInc"), QStringLiteral("search/DBInc.h")},
        {QStringLiteral("TDBEditLkDlg"), QStringLiteral("search/DBEditLkDlg.h")},
    };
    return headers.value(className, className.mid(1) + QStringLiteral(".h"));
}

} // namespace

// ---- VandraWidget -------------------------------------------------------------------------------

VandraWidget::VandraWidget(const QString &className, const QString &page, QObject *parent)
    : QObject(parent), m_className(className), m_page(page),
      m_icon(QPixmap::fromImage(vandra::registry::paletteImage(className)))
{
}

QString VandraWidget::whatsThis() const
{
    return QStringLiteral("%1 of the %2").arg(m_className, vandra::registry::packageDescription());
}

QString VandraWidget::includeFile() const { return headerOf(m_className); }

bool VandraWidget::isContainer() const { return m_className == QLatin1String("TRPanel"); }

QWidget *VandraWidget::createWidget(QWidget *parent)
{
    QWidget *w = nullptr;
    // Errors of our code never unwind into Designer: they are shown in the error box.
    vandra::guardedCall([&] {
        const TComponentClass *k = vandra::design::designRegistry().FindClass(m_className);
        if (!k)
            return;
        QObject *o = k->Factory(parent);
        w = qobject_cast<QWidget *>(o);
        if (!w) {
            delete o;
            return;
        }
        if (TComponentProtocol *c = vandra::asComponent(w))
            c->SetComponentStateFlag(csDesigning, true);
    });
    // Designer needs a widget whatever happened; an empty one stands in for a class that failed.
    return w ? w : new QWidget(parent);
}

void VandraWidget::initialize(QDesignerFormEditorInterface *core)
{
    if (m_initialized)
        return;
    m_initialized = true;
    if (!core || !core->extensionManager())
        return;
    // One factory serves every class; it is registered once per extension manager.
    QExtensionManager *manager = core->extensionManager();
    if (!manager->property("vandraTaskMenus").toBool()) {
        manager->setProperty("vandraTaskMenus", true);
        manager->registerExtensions(new VandraTaskMenuFactory(manager), Q_TYPEID(QDesignerTaskMenuExtension));
    }
}

QString VandraWidget::domXml() const
{
    return QStringLiteral("<ui language=\"c++\"><widget class=\"%1\" name=\"%2\"/></ui>")
        .arg(m_className, m_className.mid(1) + QLatin1Char('1'));
}

// ---- context menus ------------------------------------------------------------------------------

VandraTaskMenu::VandraTaskMenu(QWidget *widget, QObject *parent) : QObject(parent), m_widget(widget)
{
    auto editor = vandra::design::designRegistry().CreateComponentEditor(widget, nullptr);
    for (int i = 0; i < editor->GetVerbCount(); ++i) {
        auto *a = new QAction(editor->GetVerb(i), this);
        connect(a, &QAction::triggered, this, [this, i] { run(i); });
        m_actions << a;
    }
}

VandraTaskMenu::~VandraTaskMenu() = default;

QAction *VandraTaskMenu::preferredEditAction() const { return m_actions.isEmpty() ? nullptr : m_actions.first(); }

QList<QAction *> VandraTaskMenu::taskActions() const { return m_actions; }

void VandraTaskMenu::run(int verb)
{
    // Errors of our code never unwind into Designer: they are shown in the error box.
    vandra::guardedCall([&] {
        if (!m_widget)
            return;
        QDesignerFormWindowInterface *window = QDesignerFormWindowInterface::findFormWindow(m_widget);
        TFormDesigner designer(window ? static_cast<QObject *>(window) : m_widget.data());
        connect(&designer, &TFormDesigner::formModified, this, [window] {
            if (window)
                window->setDirty(true);
        });
        vandra::design::designRegistry().CreateComponentEditor(m_widget, &designer)->ExecuteVerb(verb);
    });
}

QObject *VandraTaskMenuFactory::createExtension(QObject *object, const QString &iid, QObject *parent) const
{
    if (iid != QLatin1String(Q_TYPEID(QDesignerTaskMenuExtension)))
        return nullptr;
    auto *w = qobject_cast<QWidget *>(object);
    // The menu asks the component's editor for its verbs: code of the package that Designer calls.
    return vandra::guardedValue<QObject *>(nullptr, [&]() -> QObject * {
        if (!w || !vandra::design::designRegistry().FindComponentEditor(w))
            return nullptr;
        return new VandraTaskMenu(w, parent);
    });
}

// ---- the collection -----------------------------------------------------------------------------

VandraWidgetCollection::VandraWidgetCollection(QObject *parent)
    : QObject(parent), m_module(std::make_unique<vandra::registry::TPackageModule>())
{
    // Errors of our code never unwind into Designer: they are shown in the error box.
    vandra::guardedCall([&] {
        TDesignRegistry &reg = vandra::design::designRegistry();
        if (reg.Calls().isEmpty())
            vandra::registry::RegisterPackage();
        QStringList offered;
        for (const QString &page : reg.Pages())
            for (const TComponentClass &k : reg.PageClasses(page))
                if (k.IsVisual() && !offered.contains(k.Name)) {
                    offered << k.Name;
                    m_widgets << new VandraWidget(k.Name, page, this);
                }
    });
}

VandraWidgetCollection::~VandraWidgetCollection()
{
    qDeleteAll(m_widgets);
    m_widgets.clear();
}

QStringList VandraWidgetCollection::verbsOfClass(const QString &className) const
{
    QStringList verbs;
    // Errors of our code never unwind into Designer: they are shown in the error box.
    vandra::guardedCall([&] {
        const TComponentClass *k = vandra::design::designRegistry().FindClass(className);
        if (!k)
            return;
        // A component made on a form of its own, asked for its editor's verbs, then dropped.
        QWidget form;
        k->Factory(&form);
        TComponentProtocol *c = vandra::component(&form, 0);
        if (c)
            verbs = vandra::design::designRegistry().CreateComponentEditor(c->asObject(), nullptr)->Verbs();
    });
    return verbs;
}

QStringList VandraWidgetCollection::pages() const
{
    QStringList out;
    for (const QDesignerCustomWidgetInterface *w : m_widgets)
        if (!out.contains(w->group()))
            out << w->group();
    return out;
}

QStringList VandraWidgetCollection::widgetsOnPage(const QString &page) const
{
    QStringList out;
    for (const QDesignerCustomWidgetInterface *w : m_widgets)
        if (w->group() == page)
            out << w->name();
    return out;
}
