#include "core/schema.h"

#include "core/database.h"
#include "core/totals.h"

namespace core {

namespace {

// Jet refuses text in a number column; SQLite would keep it as text. The
// check runs before the column's affinity converts a quoted number, so it
// spells out the program's own number grammar (textToFloat): ASCII blanks
// around, an optional sign, digits with at most one point, an optional
// exponent, a finite value. Such a text is then stored as a number by the
// affinity. Written as flat patterns: nested expressions would make every
// insert's program grow by thousands of steps.
QString numberCheck(const QString &column)
{
    const QString c = QStringLiteral("\"%1\"").arg(column);
    // The exponent's sign becomes '#', so that any other sign must stand first.
    const QString r =
        QStringLiteral("replace(replace(lower(trim(%1,char(9,10,11,12,13,32))),'e+','e#'),'e-','e#')").arg(c);
    return QStringLiteral("CHECK (typeof(%1) IN ('integer','real','null') OR (typeof(%1)='text'"
                          " AND instr(%1,'#')=0 AND %2 NOT GLOB '*[^0-9.e#+-]*' AND %2 NOT GLOB '?*[+-]*'"
                          " AND %2 NOT GLOB '#*' AND %2 NOT GLOB '*[^e]#*'"
                          " AND %2 NOT GLOB '*e*e*' AND %2 NOT GLOB '*.*.*' AND %2 NOT GLOB '*e*.*'"
                          " AND (%2 GLOB '*[0-9]*e*' OR (%2 NOT GLOB '*e*' AND %2 GLOB '*[0-9]*'))"
                          " AND %2 NOT GLOB '*e' AND %2 NOT GLOB '*e#'"
                          " AND abs(CAST(%1 AS REAL))<=1.7976931348623157e308))")
        .arg(c, r);
}

QString num(const QString &column, const QString &extra = {})
{
    return QStringLiteral("\"%1\" REAL%2 %3").arg(column, extra, numberCheck(column));
}

QString flag(const QString &column)
{
    return QStringLiteral("\"%1\" INTEGER DEFAULT 0 %2").arg(column, numberCheck(column));
}

// Card and operator numbers compare letters without case, as the old engine
// did; the column's collation carries to its indexes and UNIQUE rules.
QString key(const QString &column)
{
    return QStringLiteral("\"%1\" TEXT COLLATE NOCASE").arg(column);
}

QString text(const QString &column)
{
    return QStringLiteral("\"%1\" TEXT").arg(column);
}

// Money in fen: whole numbers only, never a binary fraction.
QString money(const QString &column)
{
    return QStringLiteral("\"%1\" BIGINT NOT NULL DEFAULT 0 CHECK (typeof(\"%1\")='integer')").arg(column);
}

QString table(const QString &name, const QStringList &columns)
{
    return QStringLiteral("CREATE TABLE \"%1\" (\n  %2\n)").arg(name, columns.join(QStringLiteral(",\n  ")));
}

QString index(const QString &tableName, const QString &column, bool unique = false)
{
    return QStringLiteral("CREATE %1INDEX \"ix_%2_%3\" ON \"%2\" (\"%3\")")
        .arg(unique ? QStringLiteral("UNIQUE ") : QString(), tableName, column);
}

} // namespace

QStringList tableNames()
{
    return {QStringLiteral("会员卡信息"), QStringLiteral("流水记录"), QStringLiteral("消费记录"),
            QStringLiteral("挂失记录"), QStringLiteral("口头挂失记录"), QStringLiteral("卡类别"),
            QStringLiteral("操作员"), QStringLiteral("商品档案"), QStringLiteral("兑换项目"),
            QStringLiteral("引荐积分"), QStringLiteral("自动变卡"), QStringLiteral("小票"),
            QStringLiteral("团队")};
}

QStringList schemaStatements()
{
    QStringList s;
    s << table(QStringLiteral("会员卡信息"),
               {key(QStringLiteral("会员卡号")), text(QStringLiteral("卡类别")), text(QStringLiteral("会员姓名")),
                text(QStringLiteral("性别")), text(QStringLiteral("邮编")), text(QStringLiteral("会员生日")),
                text(QStringLiteral("生日")), text(QStringLiteral("地址")), text(QStringLiteral("固定电话")),
                text(QStringLiteral("手机")), num(QStringLiteral("积分"), QStringLiteral(" DEFAULT 0")),
                text(QStringLiteral("起用日期")), key(QStringLiteral("引荐人卡号")),
                text(QStringLiteral("引荐人姓名")), text(QStringLiteral("备注")),
                flag(QStringLiteral("口头挂失标志")), text(QStringLiteral("身份证号"))});
    s << table(QStringLiteral("流水记录"),
               {text(QStringLiteral("编号")), key(QStringLiteral("会员卡号")), text(QStringLiteral("会员姓名")),
                num(QStringLiteral("增减积分")), text(QStringLiteral("增减原因")), text(QStringLiteral("日期")),
                text(QStringLiteral("时间")), text(QStringLiteral("经手人")), text(QStringLiteral("退/换货说明")),
                text(QStringLiteral("兑换礼品")), text(QStringLiteral("商品")), text(QStringLiteral("返现金"))});
    s << table(QStringLiteral("消费记录"),
               {text(QStringLiteral("编号")), key(QStringLiteral("会员卡号")), text(QStringLiteral("会员姓名")),
                text(QStringLiteral("商品")), text(QStringLiteral("单位")), num(QStringLiteral("数量")),
                num(QStringLiteral("消费金额")), text(QStringLiteral("增减原因")), text(QStringLiteral("日期")),
                text(QStringLiteral("时间")), text(QStringLiteral("经手人")), text(QStringLiteral("退/换货说明"))});
    s << table(QStringLiteral("挂失记录"),
               {key(QStringLiteral("旧卡号")), key(QStringLiteral("新卡号")), text(QStringLiteral("会员姓名")),
                num(QStringLiteral("原有积分")), text(QStringLiteral("日期")), text(QStringLiteral("时间")),
                text(QStringLiteral("经手人"))});
    s << table(QStringLiteral("口头挂失记录"),
               {key(QStringLiteral("会员卡号")), text(QStringLiteral("会员姓名")),
                text(QStringLiteral("口头挂失日期")), text(QStringLiteral("口头挂失时间")),
                text(QStringLiteral("挂失经手人")), text(QStringLiteral("取消挂失日期")),
                text(QStringLiteral("取消挂失时间")), text(QStringLiteral("取消挂失经手人"))});
    s << table(QStringLiteral("卡类别"),
               {text(QStringLiteral("卡类别")), num(QStringLiteral("积分比例")), num(QStringLiteral("折扣")),
                num(QStringLiteral("自动变卡下限")), flag(QStringLiteral("允许兑换礼品")),
                flag(QStringLiteral("允许返现金"))});
    QStringList op{key(QStringLiteral("操作员")), text(QStringLiteral("姓名")), text(QStringLiteral("密码"))};
    for (int i = 1; i <= 26; ++i)
        op << flag(QString::number(i));
    s << table(QStringLiteral("操作员"), op);
    s << table(QStringLiteral("商品档案"),
               {QStringLiteral("\"编号\" INTEGER PRIMARY KEY AUTOINCREMENT"), text(QStringLiteral("所属类别")),
                text(QStringLiteral("商品编号")), text(QStringLiteral("商品名称")), text(QStringLiteral("单位")),
                num(QStringLiteral("预设单价"))});
    s << table(QStringLiteral("兑换项目"), {text(QStringLiteral("兑换项目")), num(QStringLiteral("兑换积分"))});
    s << table(QStringLiteral("引荐积分"), {num(QStringLiteral("引荐积分"))});
    s << table(QStringLiteral("自动变卡"), {text(QStringLiteral("自动变卡"))});
    s << table(QStringLiteral("小票"), {text(QStringLiteral("店铺")), text(QStringLiteral("票尾"))});
    s << table(QStringLiteral("团队"),
               {key(QStringLiteral("团队成员卡号")), text(QStringLiteral("团队成员姓名")),
                key(QStringLiteral("卡号")), text(QStringLiteral("姓名"))});

    // Every column a lookup or a history search filters by.
    s << index(QStringLiteral("会员卡信息"), QStringLiteral("会员卡号"), true)
      << index(QStringLiteral("会员卡信息"), QStringLiteral("卡类别"))
      << index(QStringLiteral("会员卡信息"), QStringLiteral("生日"))
      << index(QStringLiteral("会员卡信息"), QStringLiteral("引荐人卡号"))
      << index(QStringLiteral("流水记录"), QStringLiteral("编号"))
      << index(QStringLiteral("流水记录"), QStringLiteral("会员卡号"))
      << index(QStringLiteral("流水记录"), QStringLiteral("日期"))
      << index(QStringLiteral("消费记录"), QStringLiteral("编号"))
      << index(QStringLiteral("消费记录"), QStringLiteral("会员卡号"))
      << index(QStringLiteral("消费记录"), QStringLiteral("日期"))
      << index(QStringLiteral("挂失记录"), QStringLiteral("旧卡号"))
      << index(QStringLiteral("挂失记录"), QStringLiteral("新卡号"))
      << index(QStringLiteral("挂失记录"), QStringLiteral("日期"))
      << index(QStringLiteral("口头挂失记录"), QStringLiteral("会员卡号"))
      << index(QStringLiteral("口头挂失记录"), QStringLiteral("口头挂失日期"))
      << index(QStringLiteral("卡类别"), QStringLiteral("卡类别"))
      << index(QStringLiteral("操作员"), QStringLiteral("操作员"), true)
      << index(QStringLiteral("商品档案"), QStringLiteral("商品编号"))
      << index(QStringLiteral("团队"), QStringLiteral("团队成员卡号"))
      << index(QStringLiteral("团队"), QStringLiteral("卡号"))
      // The member search scans this narrow index instead of the whole table.
      << QStringLiteral("CREATE INDEX \"ix_会员卡信息_姓名\" ON \"会员卡信息\" (\"会员姓名\",\"会员卡号\",\"手机\")");
    return s;
}

QStringList versionStatements(int version)
{
    QStringList s;
    if (version == 1) {
        // Stored value: an append-only ledger whose rows add up to the
        // balance kept per card, and the shop's top-up bonus rules.
        s << table(QStringLiteral("储值流水"),
                   {text(QStringLiteral("编号")), key(QStringLiteral("会员卡号")), text(QStringLiteral("会员姓名")),
                    text(QStringLiteral("类别")), money(QStringLiteral("金额")), money(QStringLiteral("余额")),
                    text(QStringLiteral("支付方式")), text(QStringLiteral("日期")), text(QStringLiteral("时间")),
                    text(QStringLiteral("操作员")), text(QStringLiteral("备注")), text(QStringLiteral("积分单号"))});
        // Read with every card lookup: kept in the order of its card number,
        // a lookup reads one page of it, not an index's page and then a row's.
        s << table(QStringLiteral("储值余额"),
                   {key(QStringLiteral("会员卡号")) + QStringLiteral(" PRIMARY KEY"), money(QStringLiteral("余额"))})
                + QStringLiteral(" WITHOUT ROWID");
        s << table(QStringLiteral("充值规则"), {money(QStringLiteral("起充金额")), money(QStringLiteral("赠送金额"))});
        // Flags after the 26 columns of 操作员: one row per flag granted.
        s << table(QStringLiteral("操作员权限"), {key(QStringLiteral("操作员")), flag(QStringLiteral("权限"))});
        s << index(QStringLiteral("储值流水"), QStringLiteral("编号"), true)
          << index(QStringLiteral("储值流水"), QStringLiteral("会员卡号"))
          << index(QStringLiteral("储值流水"), QStringLiteral("日期"))
          << index(QStringLiteral("充值规则"), QStringLiteral("起充金额"), true)
          << QStringLiteral("CREATE UNIQUE INDEX \"ix_操作员权限_操作员_权限\" ON \"操作员权限\" (\"操作员\",\"权限\")")
          // The administrator keeps every command, the new ones too.
          << QStringLiteral("INSERT INTO \"操作员权限\" (\"操作员\",\"权限\") "
                            "SELECT '0001', 27 UNION ALL SELECT '0001', 28 UNION ALL SELECT '0001', 29 "
                            "UNION ALL SELECT '0001', 30");
    }
    if (version == 2) {
        // Visit packages: the shop's catalogue, each member's packages with
        // the visits left, and the append-only ledger whose rows add up to
        // those visits.
        s << table(QStringLiteral("套餐项目"),
                   {QStringLiteral("\"编号\" INTEGER PRIMARY KEY AUTOINCREMENT"), text(QStringLiteral("套餐名称")),
                    text(QStringLiteral("服务项目")), flag(QStringLiteral("次数")), num(QStringLiteral("价格")),
                    flag(QStringLiteral("有效天数")), text(QStringLiteral("在售"))});
        s << table(QStringLiteral("会员套餐"),
                   {text(QStringLiteral("套餐单号")), key(QStringLiteral("会员卡号")), text(QStringLiteral("会员姓名")),
                    text(QStringLiteral("套餐名称")), text(QStringLiteral("服务项目")), flag(QStringLiteral("总次数")),
                    flag(QStringLiteral("剩余次数")), money(QStringLiteral("价格")), text(QStringLiteral("购买日期")),
                    text(QStringLiteral("到期日期")), text(QStringLiteral("状态"))});
        s << table(QStringLiteral("套餐流水"),
                   {text(QStringLiteral("编号")), text(QStringLiteral("套餐单号")), key(QStringLiteral("会员卡号")),
                    text(QStringLiteral("会员姓名")), text(QStringLiteral("套餐名称")), text(QStringLiteral("类别")),
                    flag(QStringLiteral("次数")), flag(QStringLiteral("剩余次数")), money(QStringLiteral("金额")),
                    text(QStringLiteral("支付方式")), text(QStringLiteral("日期")), text(QStringLiteral("时间")),
                    text(QStringLiteral("操作员")), text(QStringLiteral("备注")), text(QStringLiteral("积分单号"))});
        s << index(QStringLiteral("会员套餐"), QStringLiteral("套餐单号"), true)
          << index(QStringLiteral("会员套餐"), QStringLiteral("会员卡号"))
          << index(QStringLiteral("会员套餐"), QStringLiteral("到期日期"))
          << index(QStringLiteral("套餐流水"), QStringLiteral("编号"), true)
          << index(QStringLiteral("套餐流水"), QStringLiteral("套餐单号"))
          << index(QStringLiteral("套餐流水"), QStringLiteral("会员卡号"))
          << index(QStringLiteral("套餐流水"), QStringLiteral("日期"))
          // The administrator keeps every command, the new ones too.
          << QStringLiteral("INSERT INTO \"操作员权限\" (\"操作员\",\"权限\") "
                            "SELECT '0001', 31 UNION ALL SELECT '0001', 32 UNION ALL SELECT '0001', 33 "
                            "UNION ALL SELECT '0001', 34 UNION ALL SELECT '0001', 35");
    }
    if (version == 3) {
        // The footers of the two long histories (count and sum, over every
        // date or a range of them) read these narrow indexes, not the tables.
        // They take the place of the date indexes, so that a search by dates
        // keeps one order: by date, then time, as the rows were written.
        // Written to be run again (the server tests' fixture does).
        s << QStringLiteral("CREATE INDEX IF NOT EXISTS \"ix_流水记录_日期_时间_增减积分\" ON \"流水记录\" (\"日期\",\"时间\",\"增减积分\")")
          << QStringLiteral("DROP INDEX IF EXISTS \"ix_流水记录_日期\"")
          << QStringLiteral("CREATE INDEX IF NOT EXISTS \"ix_消费记录_日期_时间_消费金额\" ON \"消费记录\" (\"日期\",\"时间\",\"消费金额\")")
          << QStringLiteral("DROP INDEX IF EXISTS \"ix_消费记录_日期\"");
    }
    if (version == 4) {
        // The member import: one row per import with what it wrote, and the
        // column mappings saved by name, shared by every counter.
        s << table(QStringLiteral("导入日志"),
                   {text(QStringLiteral("编号")), text(QStringLiteral("文件")), text(QStringLiteral("文件类型")),
                    text(QStringLiteral("编码")), flag(QStringLiteral("行数")), flag(QStringLiteral("新增")),
                    flag(QStringLiteral("更新")), flag(QStringLiteral("跳过")), num(QStringLiteral("期初积分")),
                    money(QStringLiteral("期初储值")), text(QStringLiteral("操作员")), text(QStringLiteral("日期")),
                    text(QStringLiteral("时间"))});
        s << table(QStringLiteral("导入映射"),
                   {text(QStringLiteral("名称")), text(QStringLiteral("标题")), text(QStringLiteral("字段"))});
        // Every export and anonymisation of a member's personal data.
        s << table(QStringLiteral("隐私日志"),
                   {text(QStringLiteral("编号")), key(QStringLiteral("会员卡号")), text(QStringLiteral("操作")),
                    text(QStringLiteral("文件")), text(QStringLiteral("操作员")), text(QStringLiteral("日期")),
                    text(QStringLiteral("时间"))});
        s << index(QStringLiteral("导入日志"), QStringLiteral("编号"), true)
          << index(QStringLiteral("导入日志"), QStringLiteral("日期"))
          << index(QStringLiteral("导入映射"), QStringLiteral("名称"))
          << index(QStringLiteral("隐私日志"), QStringLiteral("编号"), true)
          << index(QStringLiteral("隐私日志"), QStringLiteral("会员卡号"))
          << index(QStringLiteral("隐私日志"), QStringLiteral("日期"))
          // The administrator keeps every command, the new ones too.
          << QStringLiteral("INSERT INTO \"操作员权限\" (\"操作员\",\"权限\") "
                            "SELECT '0001', 36 UNION ALL SELECT '0001', 37");
    }
    if (version == 5) {
        // Reports: the daily totals of every ledger and each card's last
        // visit, kept by triggers (core/totals.h).
        s << table(totals::kTotals,
                   {text(QStringLiteral("日期")), text(QStringLiteral("来源")), text(QStringLiteral("类别")),
                    money(QStringLiteral("笔数")), money(QStringLiteral("数值")), money(QStringLiteral("次数"))});
        s << table(totals::kActivity,
                   {key(QStringLiteral("会员卡号")) + QStringLiteral(" PRIMARY KEY"), text(QStringLiteral("最近日期"))})
                + QStringLiteral(" WITHOUT ROWID");
        s << QStringLiteral("CREATE UNIQUE INDEX \"ix_日汇总_日期_来源_类别\" ON \"日汇总\" (\"日期\",\"来源\",\"类别\")")
          << index(totals::kActivity, QStringLiteral("最近日期"))
          // The administrator keeps every command, the new ones too.
          << QStringLiteral("INSERT INTO \"操作员权限\" (\"操作员\",\"权限\") "
                            "SELECT '0001', 38 UNION ALL SELECT '0001', 39 UNION ALL SELECT '0001', 40 "
                            "UNION ALL SELECT '0001', 41");
    }
    if (version == 6) {
        // Who did what: append-only, each entry's 校验 a hash over the one
        // before it and its own columns (actionlog/actionlog.h).
        s << table(QStringLiteral("操作日志"),
                   {QStringLiteral("\"编号\" INTEGER PRIMARY KEY AUTOINCREMENT"), text(QStringLiteral("日期")),
                    text(QStringLiteral("时间")), key(QStringLiteral("操作员")), text(QStringLiteral("计算机")),
                    text(QStringLiteral("操作")), text(QStringLiteral("对象")), text(QStringLiteral("详情")),
                    text(QStringLiteral("校验"))});
        s << index(QStringLiteral("操作日志"), QStringLiteral("日期"))
          // An operator's last login and the failures since, for the login's wait.
          << QStringLiteral("CREATE INDEX \"ix_操作日志_操作员_操作_编号\" ON \"操作日志\" (\"操作员\",\"操作\",\"编号\")")
          << QStringLiteral("INSERT INTO \"操作员权限\" (\"操作员\",\"权限\") SELECT '0001', 42");
    }
    return s;
}

QStringList serverVersionFinishing(int version)
{
    if (version != 5)
        return {};
    // Triggers last: the fill reads the ledgers as they stand.
    return totals::serverRebuildStatements() + totals::triggerStatements(true);
}

void finishVersion(Database &db, int version)
{
    if (db.isServer()) {
        for (const QString &s : serverVersionFinishing(version))
            db.exec(s);
        return;
    }
    if (version != 5)
        return;
    totals::rebuild(db);
    for (const QString &s : totals::triggerStatements(false))
        db.exec(s);
}

QStringList addedTableNames()
{
    return {QStringLiteral("储值流水"), QStringLiteral("储值余额"), QStringLiteral("充值规则"), QStringLiteral("操作员权限"),
            QStringLiteral("套餐项目"), QStringLiteral("会员套餐"), QStringLiteral("套餐流水"),
            QStringLiteral("导入日志"), QStringLiteral("导入映射"), QStringLiteral("隐私日志"),
            totals::kTotals, totals::kActivity, QStringLiteral("操作日志")};
}

QStringList startingContentStatements()
{
    QStringList cols, vals;
    for (int i = 1; i <= 26; ++i) {
        cols << QStringLiteral("\"%1\"").arg(i);
        vals << QStringLiteral("-1");
    }
    return {
        QStringLiteral("INSERT INTO \"操作员\" (\"操作员\",\"姓名\",%1) VALUES ('0001','系统管理员',%2)")
            .arg(cols.join(u','), vals.join(u',')),
        QStringLiteral("INSERT INTO \"引荐积分\" VALUES (0)"),
        QStringLiteral("INSERT INTO \"自动变卡\" VALUES ('否')"),
        QStringLiteral("INSERT INTO \"小票\" VALUES ('恒越达软件','谢谢惠顾！')"),
        QStringLiteral("INSERT INTO \"卡类别\" (\"卡类别\",\"积分比例\",\"折扣\",\"自动变卡下限\",\"允许兑换礼品\",\"允许返现金\") "
                       "VALUES ('积分卡',1,100,0,0,0)"),
    };
}

namespace {

void createAtVersion(const QString &path, int version)
{
    Database::createEmpty(path);
    Database db;
    db.open(path, Database::Expect::AnyKeyedFile);
    Transaction tx(db);
    for (const QString &s : schemaStatements())
        db.exec(s);
    for (const QString &s : startingContentStatements())
        db.exec(s);
    for (int v = 1; v <= version; ++v)
    {
        for (const QString &s : versionStatements(v))
            db.exec(s);
        finishVersion(db, v);
    }
    db.setSchemaVersion(version);
    tx.commit();
    db.exec(QStringLiteral("PRAGMA journal_mode = DELETE")); // one self-contained file
    db.close();
}

} // namespace

void createDeliveredDatabase(const QString &path)
{
    createAtVersion(path, kSchemaVersion);
}

void createDatabaseAtVersion(const QString &path, int version)
{
    createAtVersion(path, version);
}

void createVersion0Database(const QString &path)
{
    createAtVersion(path, 0);
}

} // namespace core
