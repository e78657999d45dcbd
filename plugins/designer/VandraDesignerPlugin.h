// The package in Qt Designer: one custom widget per visual component class of the registry, on
// Designer's widget box under the class's palette page ("Bonus", "Vandra", "Custom") with its palette
// image, and the verbs of the class's component editor in the context menu of a placed component.
//
// Designer keeps one entry per class, so a class registered on two pages is offered once, on the page
// of its first registration. Non-visual components (TQBuilder, TTblStruc, the dialogs) cannot sit on
// a Designer form; they are designed in the demo's inspector. The plugin starts the package (its
// resources) when Designer loads it and installs the package into the design registry once.
#pragma once

#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>
#include <QtDesigner/QDesignerTaskMenuExtension>
#include <QtDesigner/QExtensionFactory>

#include "platform/core/Component.h"
#include "registry/VandraPackage.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

class QAction;
class QDesignerFormEditorInterface;
class TFormDesigner;

class VandraWidget : public QObject, public QDesignerCustomWidgetInterface
{
    Q_OBJECT
    Q_INTERFACES(QDesignerCustomWidgetInterface)

public:
    VandraWidget(const QString &className, const QString &page, QObject *parent);

    QString name() const override { return m_className; }
    QString group() const override { return m_page; }
    QString toolTip() const override { return m_className; }
    QString whatsThis() const override;
    QString includeFile() const override;
    QIcon icon() const override { return m_icon; }
    bool isContainer() const override;
    QWidget *createWidget(QWidget *parent) override;
    bool isInitialized() const override { return m_initialized; }
    void initialize(QDesignerFormEditorInterface *core) override;
    QString domXml() const override;

private:
    QString m_className, m_page;
    QIcon m_icon;
    bool m_initialized = false;
};

// The context-menu entries of one placed component: one action per verb of its component editor.
class VandraTaskMenu : public QObject, public QDesignerTaskMenuExtension
{
    Q_OBJECT
    Q_INTERFACES(QDesignerTaskMenuExtension)

public:
    VandraTaskMenu(QWidget *widget, QObject *parent);
    ~VandraTaskMenu() override;
    QAction *preferredEditAction() const override;
    QList<QAction *> taskActions() const override;

private:
    void run(int verb);
    QPointer<QWidget> m_widget;
    QList<QAction *> m_actions;
};

class VandraTaskMenuFactory : public QExtensionFactory
{
    Q_OBJECT

public:
    using QExtensionFactory::QExtensionFactory;

protected:
    QObject *createExtension(QObject *object, const QString &iid, QObject *parent) const override;
};

class VandraWidgetCollection : public QObject, public QDesignerCustomWidgetCollectionInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetCollectionInterface")
    Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)

public:
    explicit VandraWidgetCollection(QObject *parent = nullptr);
    ~VandraWidgetCollection() override;
    QList<QDesignerCustomWidgetInterface *> customWidgets() const override { return m_widgets; }

    // The verbs of the component editor registered for `className` (any registered class, visual or
    // not), in menu order: what the context menu of such a component offers.
    Q_INVOKABLE QStringList verbsOfClass(const QString &className) const;
    // The pages of the registry, in order, and the classes the widget box shows on `page`.
    Q_INVOKABLE QStringList pages() const;
    Q_INVOKABLE QStringList widgetsOnPage(const QString &page) const;

private:
    std::unique_ptr<vandra::registry::TPackageModule> m_module;
    QList<QDesignerCustomWidgetInterface *> m_widgets;
};
