/*
 * Writes a made-up member list as an import file, either an xlsx workbook through libxlsxwriter or
 * a comma-separated file encoded as GBK. Each writer makes its own Members generator, whose fixed
 * seed and serial counter give the same sequence of members on every run and in both formats. Both
 * writers share the column titles in kTitles. The workbook keeps dates and numbers as typed cells
 * with their own formats, while the csv turns every field into text.
 */
#include "bench/importfiles.h"

#include <QDate>
#include <QFile>
#include <QStringEncoder>
#include <QStringList>
#include <random>
#include <xlsxwriter.h>

namespace benchimport {

namespace {

// One generated row, with its fields in the order of the ten column titles.
struct Member {
    QString card, name, sex, phone;
    QDate birthday;
    QString address, category;
    int points = 0;
    double balance = 0;
    QString note;
};

// The same members every run.
class Members {
public:
    // Every field draws from one shared generator in a fixed order, so adding or reordering a draw
    // changes every member after it.
    Member next()
    {
        static const QStringList family = {QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("张"),
                                           QStringLiteral("刘"), QStringLiteral("陈"), QStringLiteral("杨"),
                                           QStringLiteral("赵"), QStringLiteral("黄"), QStringLiteral("欧阳")};
        static const QString given = QStringLiteral("伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超霞平刚桂");
        static const QStringList categories = {QStringLiteral("普通卡"), QStringLiteral("银卡"),
                                               QStringLiteral("金卡"), QStringLiteral("钻石卡"),
                                               QStringLiteral("员工卡")};
        static const QStringList streets = {QStringLiteral("人民路"), QStringLiteral("解放路"),
                                            QStringLiteral("建设路"), QStringLiteral("中山路")};
        Member m;
        // The width of 8 pads the serial with zeros: serial 42 gives "800000042".
        m.card = QStringLiteral("8%1").arg(++m_serial, 8, 10, QChar(u'0'));
        m.name = family[pick(family.size())] + given[pick(given.size())] +
                 (pick(2) ? QString(given[pick(given.size())]) : QString());
        m.sex = pick(2) ? QStringLiteral("男") : QStringLiteral("女");
        // The second digit is 3 to 9 and the rest is padded to nine digits, so every phone has
        // eleven digits: picks 2 and 1234 give "15000001234".
        m.phone = QStringLiteral("1%1%2").arg(3 + pick(7)).arg(pick(1000000000), 9, 10, QChar(u'0'));
        // 20000 days from 1950-01-01 reach into 2004, so birthdays fall between those years.
        m.birthday = QDate(1950, 1, 1).addDays(pick(20000));
        m.address = QStringLiteral("某市%1区%2%3号%4室")
                        .arg(pick(12) + 1)
                        .arg(streets[pick(streets.size())])
                        .arg(pick(500) + 1)
                        .arg(pick(3000) + 101);
        m.category = categories[pick(categories.size())];
        m.points = pick(50000);
        // A whole number of cents divided by 100 gives at most two decimals, from 0.00 to 9999.99.
        m.balance = pick(1000000) / 100.0;
        // About one member in ten gets a note; for the rest the field stays empty.
        m.note = pick(10) == 0 ? QStringLiteral("老顾客，喜欢打折商品") : QString();
        return m;
    }

private:
    // Returns a value in [0, n); n must be positive.
    int pick(qsizetype n) { return int(m_random() % quint64(n)); }
    // std::mt19937_64 is specified exactly by the standard, so this seed yields the same sequence
    // on any platform.
    std::mt19937_64 m_random{20240315};
    int m_serial = 0;
};

// The titles are UTF-8 byte strings: the workbook takes them as they are, and the csv decodes them
// before encoding to GBK.
const char *kTitles[] = {"会员卡号", "会员姓名", "性别", "手机", "会员生日", "地址", "卡类别", "积分", "余额", "备注"};

} // namespace

// Row 0 holds the titles and members fill rows 1 to g_rows. Only the result of workbook_close is
// checked, since that is when the file is written.
bool writeWorkbook(const QString &path, int g_rows)
{
    // QFile::encodeName gives the path in the local 8-bit encoding the C library expects.
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "会员");
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    lxw_format *money = workbook_add_format(wb);
    format_set_num_format(money, "0.00");
    for (lxw_col_t c = 0; c < 10; ++c)
        worksheet_write_string(ws, 0, c, kTitles[c], nullptr);
    Members members;
    for (lxw_row_t r = 1; r <= lxw_row_t(g_rows); ++r) {
        const Member m = members.next();
        // Empty strings are skipped, so cells without a value, such as most notes, stay blank
        // instead of holding empty text.
        auto text = [&](lxw_col_t c, const QString &s) {
            if (!s.isEmpty())
                worksheet_write_string(ws, r, c, s.toUtf8().constData(), nullptr);
        };
        text(0, m.card);
        text(1, m.name);
        text(2, m.sex);
        text(3, m.phone);
        // Only the date part is set; with the date format the cell shows, for example, 1987-06-30.
        lxw_datetime d = {m.birthday.year(), m.birthday.month(), m.birthday.day(), 0, 0, 0};
        worksheet_write_datetime(ws, r, 4, &d, date);
        text(5, m.address);
        text(6, m.category);
        worksheet_write_number(ws, r, 7, m.points, nullptr);
        worksheet_write_number(ws, r, 8, m.balance, money);
        text(9, m.note);
    }
    return workbook_close(wb) == LXW_NO_ERROR;
}

// Writes the title line and then one line per member, each ended by CRLF and encoded to GBK one
// line at a time. Returns false only when the file cannot be opened.
bool writeGbkCsv(const QString &path, int g_rows)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QStringEncoder gbk("GBK");
    QString line;
    // Puts a comma before every title except the first.
    for (const char *t : kTitles)
        line += (line.isEmpty() ? QString() : QStringLiteral(",")) + QString::fromUtf8(t);
    f.write(gbk(line + QStringLiteral("\r\n")));
    Members members;
    for (int r = 0; r < g_rows; ++r) {
        const Member m = members.next();
        // Only the address is wrapped in double quotes. The balance always gets two decimals, so
        // 1234.5 becomes 1234.50. The note uses a full-width comma, so it does not split the
        // field.
        line = QStringList({m.card, m.name, m.sex, m.phone, m.birthday.toString(QStringLiteral("yyyy-MM-dd")),
                            QStringLiteral("\"%1\"").arg(m.address), m.category, QString::number(m.points),
                            QString::number(m.balance, 'f', 2), m.note})
                   .join(u',');
        f.write(gbk(line + QStringLiteral("\r\n")));
    }
    return true;
}

} // namespace benchimport
