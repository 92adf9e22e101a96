#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtEndian>

// Plays the panel's side of the StatusNotifierItem protocol: items register
// here, and the test clicks them the way a panel does.
class FakeStatusNotifierWatcher : public QObject {
    struct MenuItem {
        int id = 0;
        QString label;
        bool checked = false;
    };

    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)

public:
    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredStatusNotifierItems() const { return items; }

    bool activateItem()
    {
        QDBusMessage click =
            QDBusMessage::createMethodCall(items.value(0), QStringLiteral("/StatusNotifierItem"),
                                           QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        click << 0 << 0;
        return QDBusConnection::sessionBus().call(click).type() == QDBusMessage::ReplyMessage;
    }

    // The tray menu's items as "label" or "label [x]", fetched the way a panel does.
    QStringList menuItems()
    {
        QStringList labels;
        for (const MenuItem &item : menuLayout())
            if (!item.label.isEmpty())
                labels << item.label + (item.checked ? QStringLiteral(" [x]") : QString());
        return labels;
    }

    // The item's tooltip text, read the way a panel does; empty when there is none.
    QString toolTip() const
    {
        const QDBusArgument toolTip = itemProperty(QStringLiteral("ToolTip"));
        if (toolTip.currentType() != QDBusArgument::StructureType)
            return {};
        QString iconName, title, subtitle;
        toolTip.beginStructure();
        toolTip >> iconName;
        (void)largestPixmap(toolTip);
        toolTip >> title >> subtitle;
        toolTip.endStructure();
        return title;
    }

    // The largest of the item's icon pictures; null when it sends none.
    QImage icon() const
    {
        const QDBusArgument pixmaps = itemProperty(QStringLiteral("IconPixmap"));
        return pixmaps.currentType() == QDBusArgument::ArrayType ? largestPixmap(pixmaps) : QImage();
    }

    // Chooses the tray menu item with the label, as a panel does on a click.
    bool clickMenuItem(const QString &label)
    {
        for (const MenuItem &item : menuLayout())
            if (item.label == label) {
                QDBusMessage click = menuCall(QStringLiteral("Event"));
                click << item.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
                return QDBusConnection::sessionBus().call(click).type() == QDBusMessage::ReplyMessage;
            }
        return false;
    }

    // Takes the panel's place on the session bus until destroyed.
    bool serve()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                      | QDBusConnection::ExportAllProperties)
            && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    ~FakeStatusNotifierWatcher() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }

    QStringList items;

public slots:
    void RegisterStatusNotifierItem(const QString &service)
    {
        items << service;
        emit StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString &) { }

signals:
    void StatusNotifierItemRegistered(const QString &service);

private:
    QDBusArgument itemProperty(const QString &name) const
    {
        QDBusMessage get =
            QDBusMessage::createMethodCall(items.value(0), QStringLiteral("/StatusNotifierItem"),
                                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << name;
        const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>();
    }

    // Reads an a(iiay) of ARGB32 pictures in network byte order.
    static QImage largestPixmap(const QDBusArgument &pixmaps)
    {
        QImage largest;
        pixmaps.beginArray();
        while (!pixmaps.atEnd()) {
            int width = 0, height = 0;
            QByteArray bytes;
            pixmaps.beginStructure();
            pixmaps >> width >> height >> bytes;
            pixmaps.endStructure();
            if (width <= largest.width() || bytes.size() != qsizetype(width) * height * 4)
                continue;
            largest = QImage(width, height, QImage::Format_ARGB32);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    largest.setPixel(x, y, qFromBigEndian<quint32>(bytes.constData() + (y * width + x) * 4));
        }
        pixmaps.endArray();
        return largest;
    }

    QDBusMessage menuCall(const QString &method) const
    {
        QDBusInterface item(items.value(0), QStringLiteral("/StatusNotifierItem"),
                            QStringLiteral("org.kde.StatusNotifierItem"));
        const QString menuPath = item.property("Menu").value<QDBusObjectPath>().path();
        return QDBusMessage::createMethodCall(items.value(0), menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                              method);
    }

    // The top level of the menu, after telling the item it is about to be shown.
    QList<MenuItem> menuLayout() const
    {
        QDBusMessage aboutToShow = menuCall(QStringLiteral("AboutToShow"));
        aboutToShow << 0;
        QDBusConnection::sessionBus().call(aboutToShow);
        QDBusMessage getLayout = menuCall(QStringLiteral("GetLayout"));
        getLayout << 0 << 1 << QStringList();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(getLayout);
        if (reply.arguments().size() < 2)
            return {};
        const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
        int rootID = 0;
        QVariantMap rootProperties;
        root.beginStructure();
        root >> rootID >> rootProperties;
        QList<MenuItem> children;
        root.beginArray();
        while (!root.atEnd()) {
            QDBusVariant wrapped;
            root >> wrapped;
            const QDBusArgument child = wrapped.variant().value<QDBusArgument>();
            MenuItem item;
            QVariantMap properties;
            child.beginStructure();
            child >> item.id >> properties;
            child.endStructure();
            item.label = properties.value(QStringLiteral("label")).toString();
            item.checked = properties.value(QStringLiteral("toggle-state")).toInt() == 1;
            children << item;
        }
        root.endArray();
        root.endStructure();
        return children;
    }
};