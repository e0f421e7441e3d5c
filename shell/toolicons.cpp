#include "shell/toolicons.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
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

// Rendered here rather than through Qt's SVG icon plugin: a missing plugin
// would leave the buttons blank without a word. Pixmaps at fixed sizes also
// let QIcon grey them out for disabled buttons as it does for any picture.
QIcon render(const char *file, std::initializer_list<int> sizes)
{
    QSvgRenderer svg(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(file)));
    if (!svg.isValid())
        return {};
    QIcon icon;
    for (int s : sizes) {
        QPixmap pm(s, s);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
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
