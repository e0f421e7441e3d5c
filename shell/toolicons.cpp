#include "shell/toolicons.h"

#include <QHash>
#include <QPainter>
#include <QApplication>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <cstring>

namespace shell {

namespace {

struct ToolPicture {
    const char *button;
    const char *file; // under :/icons/
};

const ToolPicture kToolPictures[] = {
    {"RzToolButton9", "buy"},       // 购买积分
    {"RzToolButton11", "return"},   // 退/换货减积分
    {"RzToolButton10", "redeem"},   // 积分兑换
    {"RzToolButton4", "members"},   // 会员管理
    {"RzToolButton12", "query"},    // 会员查询
    {"RzToolButton7", "loss"},      // 会员卡挂失及取消
    {"RzToolButton8", "replace"},   // 会员卡更换
    {"RzToolButton13", "birthday"}, // 生日提醒
    {"RzToolButton14", "help"},     // 系统帮助
    {"RzToolButton5", "leave"},     // 暂时离开
    {"RzToolButton6", "exit"},      // 退出
};

// A picture drawn from its SVG at the size asked for, the first time it is
// asked for (drawing every size of every picture up front was a good part
// of the start), greyed out for a disabled button as QIcon does for any
// picture. Drawn here rather than through Qt's SVG icon plugin: a missing
// plugin would leave the buttons blank without a word.
class SvgPicture : public QIconEngine {
public:
    SvgPicture(const QString &file, QList<QSize> sizes)
        : m_file(file)
        , m_sizes(std::move(sizes))
    {
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        const QString key = QStringLiteral("%1/%2x%3/%4").arg(m_file).arg(size.width()).arg(size.height()).arg(int(mode));
        if (const auto it = m_drawn.constFind(key); it != m_drawn.constEnd())
            return *it;
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        {
            QSvgRenderer svg(m_file);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            svg.render(&p);
        }
        if (mode == QIcon::Disabled) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            pm = QApplication::style()->generatedIconPixmap(mode, pm, &option);
        }
        m_drawn.insert(key, pm);
        return pm;
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return m_sizes; }
    QIconEngine *clone() const override { return new SvgPicture(m_file, m_sizes); }
    QString key() const override { return QStringLiteral("memberdesk-svg"); }

private:
    QString m_file;
    QList<QSize> m_sizes;
    QHash<QString, QPixmap> m_drawn;
};

QIcon render(const char *file, std::initializer_list<int> sizes)
{
    const QString path = QStringLiteral(":/icons/%1.svg").arg(QLatin1String(file));
    if (!QSvgRenderer(path).isValid())
        return {};
    QList<QSize> list;
    for (int s : sizes)
        list << QSize(s, s);
    return QIcon(new SvgPicture(path, list));
}

} // namespace

QIcon appIcon()
{
    static const QIcon icon = render("memberdesk", {16, 24, 32, 48, 64, 128, 256});
    return icon;
}

QIcon toolIcon(const char *buttonName)
{
    static QHash<QByteArray, QIcon> cache;
    const QByteArray name(buttonName);
    if (auto it = cache.constFind(name); it != cache.constEnd())
        return *it;
    for (const ToolPicture &t : kToolPictures) {
        if (name == t.button) {
            // 32 on the toolbar, twice that on a high-density screen.
            const QIcon icon = render(t.file, {16, 24, 32, 48, 64});
            cache.insert(name, icon);
            return icon;
        }
    }
    return {};
}

} // namespace shell
