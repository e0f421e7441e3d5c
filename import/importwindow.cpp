/*
 * The window that runs a member import from start to end. chooseFile detects the file; for text it
 * also shows the guessed encoding and delimiter. readPreview then reads the title row and the
 * first rows into the preview and the mapping grid. check reads every row through checkImport
 * under a ProgressRun and keeps the result in m_checked. importRows writes only what m_checked
 * holds, in one transaction. A change of file, encoding, delimiter, mapping or options goes
 * through forgetCheck, which drops the result and turns the import button off. A process-wide
 * observer, set by tests, sees each progress step.
 */
#include "import/importwindow.h"

#include "core/session.h"
#include "core/tdm1.h"
#include "import/importread.h"
#include "records/exporttable.h"
#include "records/gridexport.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

namespace imp {

namespace {

// Data rows shown below the title row; the preview box's label states the same 20.
constexpr int kPreviewRows = 20;
// A check or an import shorter than this never shows its progress dialog.
constexpr int kProgressDelayMs = 500;
// The dialog runs the event loop at each step: a few a second take a
// cancel, more would slow the rows.
constexpr int kStepEveryMs = 100;
// The dialog's range; a share from 0 to 1 is scaled to it, so a share of 0.4237 shows as 423.
constexpr int kProgressSteps = 1000;

// Shared by every window and every ProgressRun; empty means the dialog keeps its usual delay.
ImportWindow::ProgressObserver g_observer;

// The progress dialog of a check or an import and the cancel flag the
// engine looks at between rows.
class ProgressRun {
public:
    // The dialog is a member, so it lives exactly as long as the ProgressRun; check and importRows
    // hold one in an inner block for the length of the work.
    ProgressRun(QWidget *parent, const QString &label)
        : m_dialog(parent)
    {
        m_dialog.setWindowTitle(core::kAppTitle);
        m_dialog.setLabelText(label);
        m_dialog.setCancelButtonText(QStringLiteral("取消"));
        // The import holds the write transaction: no other window may act meanwhile.
        m_dialog.setWindowModality(Qt::ApplicationModal);
        // With an observer set, the dialog shows from the first step so a test can see it and
        // press cancel. Otherwise it appears only once a run passes kProgressDelayMs.
        m_dialog.setMinimumDuration(g_observer ? 0 : kProgressDelayMs);
        // Both off, so reaching kProgressSteps neither resets nor hides the dialog; it stays as it
        // is until the destructor hides it.
        m_dialog.setAutoReset(false);
        m_dialog.setAutoClose(false);
        m_dialog.setRange(0, kProgressSteps);
        m_dialog.setValue(0);
    }
    // Hidden here, before the result or error box that follows the block is shown.
    ~ProgressRun() { m_dialog.hide(); }

    // every = 1 hands the engine's report to step at each row; step's own timer throttles it.
    // cancel points at m_cancel, which only step sets.
    Progress progress()
    {
        Progress p;
        p.every = 1; // the step below decides how often the dialog moves
        p.cancel = &m_cancel;
        // The row count is ignored; only the share moves the bar.
        p.report = [this](qint64, double share) { step(share); };
        return p;
    }

private:
    // The first call always passes, because the timer is still invalid. After that, calls within
    // kStepEveryMs return at once; rows reported every 2 ms move the dialog about once in 50. On a
    // modal dialog, setValue runs the event loop, which is where a click on cancel gets handled.
    void step(double share)
    {
        if (m_sinceStep.isValid() && m_sinceStep.elapsed() < kStepEveryMs)
            return;
        m_sinceStep.start();
        // The clamp keeps a share outside 0..1 inside the range; int() truncates, so 0.9996 gives
        // 999.
        m_dialog.setValue(std::clamp(int(share * kProgressSteps), 0, kProgressSteps));
        if (g_observer)
            g_observer(&m_dialog);
        // Read after setValue has processed events. The engine sees m_cancel between rows and
        // stops.
        if (m_dialog.wasCanceled()) {
            m_cancel = true;
            m_dialog.hide(); // the box that follows says what became of it
        }
    }

    QProgressDialog m_dialog;
    // Atomic because the engine reads it through the pointer in Progress while step writes it.
    std::atomic<bool> m_cancel{false};
    // Invalid until the first step, which lets that step through.
    QElapsedTimer m_sinceStep;
};

// A cell as the file shows it.
QString cellText(const Cell &c)
{
    // Text the reader already gave wins over the number, for any kind; only number-only cells are
    // formatted below.
    if (!c.text.isEmpty() || c.kind == Cell::Kind::Empty || c.kind == Cell::Kind::Text)
        return c.text;
    if (c.kind == Cell::Kind::Date) {
        // The number is a spreadsheet serial: whole days counted from 1899-12-30, with the
        // fraction as time of day. The +0.5 rounds to the nearest millisecond. A serial of 2.5 is
        // the base date plus two days at 12:00:00.
        const QDateTime at = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(qint64(c.number * 86400000.0 + 0.5));
        // A value at exact midnight shows as a date alone; any other time shows with its time.
        return at.time() == QTime(0, 0) ? at.date().toString(QStringLiteral("yyyy-MM-dd"))
                                        : at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // Any nonzero number is TRUE; only 0 is FALSE.
    if (c.kind == Cell::Kind::Boolean)
        return c.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    // 15 significant digits, so 0.30000000000000004 shows as 0.3; a whole number of 16 or more
    // digits comes out in exponent form.
    return QString::number(c.number, 'g', 15);
}

// The kind the import's log names: a text file's by its name.
QString sourceKind(FileKind kind, const QString &path)
{
    // Workbooks use kindName. For text, the suffix "txt" (any case) gives txt; every other suffix,
    // or none, gives csv.
    if (kind != FileKind::Text)
        return kindName(kind);
    return QFileInfo(path).suffix().compare(u"txt", Qt::CaseInsensitive) == 0 ? QStringLiteral("txt") : QStringLiteral("csv");
}

QTableWidgetItem *readOnlyItem(const QString &text)
{
    // The table that receives the item through setItem takes ownership of it.
    auto *item = new QTableWidgetItem(text);
    // Only the editable flag is cleared; selection and the other default flags remain.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// The problems list as the grid export writes it; every cell as text.
class ProblemTable : public records::ExportTable {
public:
    // Titles and rows are built once from problemTitles and problemRows, the same sources as the
    // problems grid, so the export matches what the window shows.
    explicit ProblemTable(const QList<Problem> &problems)
        : m_titles(problemTitles())
        , m_rows(problemRows(problems))
    {
    }
    int columnCount() const override { return int(m_titles.size()); }
    QString title(int column) const override { return m_titles[column]; }
    int rowCount() const override { return int(m_rows.size()); }
    QString text(int row, int column) const override { return m_rows[row].value(column); }
    // Column 0 is handed to the export as a number when it has text; every other cell, and an
    // empty column 0, goes as text.
    bool isNumber(int row, int column) const override { return column == 0 && !m_rows[row][0].isEmpty(); }
    double number(int row, int column) const override { return m_rows[row].value(column).toDouble(); }

private:
    QStringList m_titles;
    QList<QStringList> m_rows;
};

} // namespace

void ImportWindow::setProgressObserver(ProgressObserver observer)
{
    // Applies to each step from now on, and to the delay of every ProgressRun made afterwards.
    g_observer = std::move(observer);
}

ImportWindow::ImportWindow(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("huiyuandaoru"));
    setMinimumSize(900, 640);

    // The file and how its text is read.
    m_file = ui::lineEdit("EditFile", this);
    // Only chooseFile writes the path here; the operator cannot type one.
    m_file->setReadOnly(true);
    auto *choose = ui::button(QStringLiteral("选择文件"), "BtnChooseFile", this);
    m_kind = new QLabel(this);
    m_kind->setObjectName(QStringLiteral("LabelKind"));
    m_encoding = new QComboBox(this);
    m_encoding->setObjectName(QStringLiteral("ComboEncoding"));
    // Each item's data is the Encoding as an int; chooseFile looks it up with findData, and
    // readPreview and check cast it back.
    for (const Encoding e : {Encoding::Utf8, Encoding::Gb18030, Encoding::Utf16LE, Encoding::Utf16BE})
        m_encoding->addItem(encodingName(e), int(e));
    m_delimiter = new QComboBox(this);
    m_delimiter->setObjectName(QStringLiteral("ComboDelimiter"));
    // Each item's data is the delimiter as a one-character string; chooseFile appends a guessed
    // delimiter that is not among these four.
    for (const QChar d : {QChar(u','), QChar(u'\t'), QChar(u';'), QChar(u'|')})
        m_delimiter->addItem(delimiterName(d), QString(d));
    auto *fileRow = new QHBoxLayout;
    ui::addLabelled(fileRow, QStringLiteral("文件"), m_file, 1);
    fileRow->addWidget(choose);
    ui::addLabelled(fileRow, QStringLiteral("类型"), m_kind);
    ui::addLabelled(fileRow, QStringLiteral("编码"), m_encoding);
    ui::addLabelled(fileRow, QStringLiteral("分隔符"), m_delimiter);

    // Which column holds which field.
    m_mapping = new QTableWidget(0, 3, this);
    m_mapping->setObjectName(QStringLiteral("GridMapping"));
    m_mapping->setHorizontalHeaderLabels({QStringLiteral("列"), QStringLiteral("标题"), QStringLiteral("导入为")});
    m_mapping->verticalHeader()->hide();
    m_mapping->horizontalHeader()->setStretchLastSection(true);
    m_saved = new QComboBox(this);
    m_saved->setObjectName(QStringLiteral("ComboSavedMapping"));
    m_mappingName = ui::lineEdit("EditMappingName", this);
    m_saveMapping = ui::button(QStringLiteral("保存映射"), "BtnSaveMapping", this);
    m_mapping->setColumnWidth(0, 40);
    auto *savedRow = new QHBoxLayout;
    ui::addLabelled(savedRow, QStringLiteral("已保存的映射"), m_saved, 1);
    auto *nameRow = new QHBoxLayout;
    ui::addLabelled(nameRow, QStringLiteral("映射名称"), m_mappingName, 1);
    nameRow->addWidget(m_saveMapping);
    auto *mappingBox = new QGroupBox(QStringLiteral("字段对应"), this);
    auto *mappingLayout = new QVBoxLayout(mappingBox);
    mappingLayout->addWidget(m_mapping);
    mappingLayout->addLayout(savedRow);
    mappingLayout->addLayout(nameRow);

    m_preview = new QTableWidget(this);
    m_preview->setObjectName(QStringLiteral("GridPreview"));
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *previewBox = new QGroupBox(QStringLiteral("预览（前 20 行）"), this);
    (new QVBoxLayout(previewBox))->addWidget(m_preview);

    // The choices for duplicates and unknown categories.
    m_skip = new QRadioButton(QStringLiteral("跳过"), this);
    m_skip->setObjectName(QStringLiteral("RadioSkip"));
    m_update = new QRadioButton(QStringLiteral("更新已有会员资料"), this);
    m_update->setObjectName(QStringLiteral("RadioUpdate"));
    // Skip and Create are the defaults, so a first check never updates members and never refuses
    // unknown categories.
    m_skip->setChecked(true);
    auto *duplicates = new QButtonGroup(this);
    duplicates->addButton(m_skip);
    duplicates->addButton(m_update);
    m_create = new QRadioButton(QStringLiteral("新建"), this);
    m_create->setObjectName(QStringLiteral("RadioCreate"));
    m_mapTo = new QRadioButton(QStringLiteral("归入"), this);
    m_mapTo->setObjectName(QStringLiteral("RadioMapTo"));
    m_create->setChecked(true);
    auto *unknown = new QButtonGroup(this);
    unknown->addButton(m_create);
    unknown->addButton(m_mapTo);
    m_category = new QComboBox(this);
    m_category->setObjectName(QStringLiteral("ComboCategory"));
    // Disabled until m_mapTo is checked (see the toggled connection below).
    m_category->setEnabled(false);
    auto *optionsBox = new QGroupBox(QStringLiteral("选项"), this);
    auto *optionsGrid = new QGridLayout(optionsBox);
    optionsGrid->addWidget(new QLabel(QStringLiteral("卡号已存在的会员："), optionsBox), 0, 0);
    optionsGrid->addWidget(m_skip, 0, 1);
    optionsGrid->addWidget(m_update, 0, 2);
    optionsGrid->addWidget(new QLabel(QStringLiteral("没有的卡类别："), optionsBox), 1, 0);
    optionsGrid->addWidget(m_create, 1, 1);
    optionsGrid->addWidget(m_mapTo, 1, 2);
    optionsGrid->addWidget(m_category, 1, 3);
    optionsGrid->setColumnStretch(4, 1);

    // The check and its findings.
    m_check = ui::button(QStringLiteral("检查"), "BtnCheck", this);
    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("LabelCounts"));
    // The columns come from problemTitles, the same titles the export writes.
    m_problems = new QTableWidget(0, int(problemTitles().size()), this);
    m_problems->setObjectName(QStringLiteral("GridProblems"));
    m_problems->setHorizontalHeaderLabels(problemTitles());
    m_problems->verticalHeader()->hide();
    m_problems->horizontalHeader()->setStretchLastSection(true);
    m_problems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_export = ui::button(QStringLiteral("导出"), "BtnExport", this);
    m_import = ui::button(QStringLiteral("导入"), "BtnImport", this);
    auto *close = ui::button(QStringLiteral("关闭"), "BtnClose", this);
    auto *checkRow = new QHBoxLayout;
    checkRow->addWidget(m_check);
    checkRow->addWidget(m_counts, 1);
    checkRow->addWidget(m_export);
    checkRow->addWidget(m_import);
    checkRow->addWidget(close);
    auto *problemsBox = new QGroupBox(QStringLiteral("有问题的行（不导入）"), this);
    (new QVBoxLayout(problemsBox))->addWidget(m_problems);

    auto *top = new QHBoxLayout;
    top->addWidget(mappingBox, 1);
    top->addWidget(previewBox, 2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addLayout(top, 3);
    layout->addWidget(optionsBox);
    layout->addLayout(checkRow);
    layout->addWidget(problemsBox, 2);
    for (QTableWidget *t : {m_mapping, m_preview, m_problems})
        ui::nameByPlace(t);
    ui::nameFromGroup(m_category, QStringLiteral("归入"));

    connect(choose, &QPushButton::clicked, this, &ImportWindow::chooseFile);
    // A guess corrected: the preview, the titles and the mapping are read again.
    const auto reread = [this] {
        if (!m_path.isEmpty())
            readPreview();
    };
    connect(m_encoding, &QComboBox::activated, this, reread);
    connect(m_delimiter, &QComboBox::activated, this, reread);
    connect(m_saved, &QComboBox::activated, this, &ImportWindow::applySavedMapping);
    connect(m_saveMapping, &QPushButton::clicked, this, &ImportWindow::saveMapping);
    // Switching within a group toggles two buttons; both call forgetCheck, which is harmless.
    for (QRadioButton *r : {m_skip, m_update, m_create, m_mapTo})
        connect(r, &QRadioButton::toggled, this, &ImportWindow::forgetCheck);
    connect(m_mapTo, &QRadioButton::toggled, m_category, &QWidget::setEnabled);
    // A different target category changes what the check would do, so the result is dropped.
    connect(m_category, &QComboBox::currentIndexChanged, this, &ImportWindow::forgetCheck);
    connect(m_check, &QPushButton::clicked, this, &ImportWindow::check);
    connect(m_export, &QPushButton::clicked, this, &ImportWindow::exportProblems);
    connect(m_import, &QPushButton::clicked, this, &ImportWindow::importRows);
    connect(close, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });

    fillCategories();
    fillSavedNames();
    // Enabled only once a text file is chosen; workbooks have no encoding or delimiter.
    m_encoding->setEnabled(false);
    m_delimiter->setEnabled(false);
    // Leaves the import and export buttons off and asks for a file.
    forgetCheck();
}

void ImportWindow::fillCategories()
{
    // The current choice is kept across the reload; if that category is gone, findText gives -1
    // and the max turns it into the first entry.
    const QString kept = m_category->currentText();
    // Blocked so that clearing and refilling emit no currentIndexChanged, which would call
    // forgetCheck; importRows reloads the list right after forgetting its own check.
    const QSignalBlocker block(m_category);
    m_category->clear();
    ui::guard(this, [&] {
        core::TDM1::select(m_dm.ADOall, QStringLiteral("select 卡类别 from 卡类别 order by 卡类别"));
        for (m_dm.ADOall.first(); !m_dm.ADOall.eof(); m_dm.ADOall.next())
            m_category->addItem(m_dm.ADOall.asString(QStringLiteral("卡类别")));
    });
    m_category->setCurrentIndex(std::max(0, m_category->findText(kept)));
}

void ImportWindow::fillSavedNames()
{
    const QSignalBlocker block(m_saved);
    m_saved->clear();
    // The blank first entry means no saved mapping; applySavedMapping ignores index 0, and
    // readPreview treats an empty text as none.
    m_saved->addItem(QString());
    ui::guard(this, [&] { m_saved->addItems(savedMappingNames(m_dm)); });
}

void ImportWindow::chooseFile()
{
    const QString path = ui::prompts().openFileName(
        this, QStringLiteral("选择导入文件"), QString(),
        QStringLiteral("Excel 或文本文件|*.xlsx;*.xls;*.csv;*.txt|所有文件|*.*"));
    if (path.isEmpty())
        return;
    // Cleared first, so nothing acts on the old file while the new one is being detected.
    m_path.clear();
    m_file->setText(QDir::toNativeSeparators(path));
    FileGuess guess;
    // A refused file resets the whole view: no kind, no titles, an empty mapping and preview, and
    // no check.
    if (!ui::guard(this, [&] { guess = detect(path); })) {
        m_file->clear();
        m_kind->clear();
        m_encoding->setEnabled(false);
        m_delimiter->setEnabled(false);
        m_titles = {};
        fillMapping({});
        m_preview->clear();
        m_preview->setRowCount(0);
        m_preview->setColumnCount(0);
        forgetCheck();
        return;
    }
    m_path = path;
    m_fileKind = guess.kind;
    m_textFile = guess.kind == FileKind::Text;
    m_kind->setText(m_textFile ? QStringLiteral("文本（%1）").arg(sourceKind(guess.kind, path)) : kindName(guess.kind));
    m_encoding->setEnabled(m_textFile);
    m_delimiter->setEnabled(m_textFile);
    if (m_textFile) {
        m_encoding->setCurrentIndex(m_encoding->findData(int(guess.encoding)));
        // A guessed delimiter outside the list is appended, named by delimiterName (the character
        // itself, such as ':'). The added item stays in the list for later files.
        int d = m_delimiter->findData(QString(guess.delimiter));
        if (d < 0) {
            m_delimiter->addItem(delimiterName(guess.delimiter), QString(guess.delimiter));
            d = m_delimiter->count() - 1;
        }
        m_delimiter->setCurrentIndex(d);
    }
    // Back to the blank entry, so readPreview maps by the new file's titles rather than by a saved
    // mapping.
    m_saved->setCurrentIndex(0);
    readPreview();
}

// Each call opens a fresh reader. The first row is the titles, then at most kPreviewRows rows
// follow. On any error, the titles and rows are emptied, so the mapping grid ends up with no rows.
bool ImportWindow::readPreview()
{
    forgetCheck();
    ReadOptions options;
    if (m_textFile) {
        options.encoding = Encoding(m_encoding->currentData().toInt());
        // The data is always a one-character string (see the delimiter combo's filling above), so
        // at(0) exists.
        options.delimiter = m_delimiter->currentData().toString().at(0);
    }
    Row titles;
    std::vector<Row> rows;
    const bool read = ui::guard(this, [&] {
        const std::unique_ptr<RowReader> reader = openRows(m_path, options);
        if (!reader->next(titles))
            throw ReadError(QStringLiteral("文件是空的，没有可导入的内容。"));
        Row row;
        // The size is tested before next(), so the row after the 20th is never read.
        while (int(rows.size()) < kPreviewRows && reader->next(row))
            rows.push_back(row);
    });
    if (!read) {
        titles = {};
        rows.clear();
    }
    m_titles = titles;

    // The preview is as wide as the widest row; a title row of 3 cells with a data row of 5 gets
    // columnName headings for columns 3 and 4.
    int columns = int(titles.cells.size());
    for (const Row &r : rows)
        columns = std::max(columns, int(r.cells.size()));
    m_preview->clear();
    m_preview->setColumnCount(columns);
    m_preview->setRowCount(int(rows.size()));
    QStringList headers = titleTexts(titles);
    for (int c = int(headers.size()); c < columns; ++c)
        headers << columnName(c);
    m_preview->setHorizontalHeaderLabels(headers);
    QStringList rowNumbers;
    for (int r = 0; r < int(rows.size()); ++r) {
        // The row's own number from the reader, which can differ from its place in the preview.
        rowNumbers << QString::number(rows[r].number);
        for (int c = 0; c < int(rows[r].cells.size()); ++c)
            m_preview->setItem(r, c, readOnlyItem(cellText(rows[r].cells[c])));
    }
    m_preview->setVerticalHeaderLabels(rowNumbers);

    const QString saved = m_saved->currentText();
    // Titles give the default mapping. A selected saved mapping replaces it only when the file was
    // read; if savedMapping throws, the guard shows the error and the default stays.
    Mapping mapping = mappingForTitles(titles);
    if (read && !saved.isEmpty())
        ui::guard(this, [&] { mapping = savedMapping(m_dm, saved, titles); });
    fillMapping(mapping);
    return read;
}

void ImportWindow::fillMapping(const Mapping &mapping)
{
    // Titles are taken by place; value() gives an empty title for a mapping entry beyond the title
    // row.
    const QStringList titles = titleTexts(m_titles);
    // Gone at once, not later: the combos are found by their names.
    qDeleteAll(m_mapping->findChildren<QComboBox *>());
    // Emptied before resizing, so no item of the previous file survives in a kept row.
    m_mapping->setRowCount(0);
    m_mapping->setRowCount(int(mapping.size()));
    for (int i = 0; i < int(mapping.size()); ++i) {
        m_mapping->setItem(i, 0, readOnlyItem(columnName(i)));
        m_mapping->setItem(i, 1, readOnlyItem(titles.value(i)));
        auto *field = new QComboBox(m_mapping);
        field->setObjectName(QStringLiteral("ComboField_") + columnName(i));
        field->addItem(QStringLiteral("不导入"), int(Field::None));
        for (const Field f : importableFields())
            field->addItem(fieldTitle(f), int(f));
        // A field that is not offered falls back to index 0, "不导入".
        field->setCurrentIndex(std::max(0, field->findData(int(mapping[i]))));
        field->setAccessibleName(QStringLiteral("%1 列导入为").arg(columnName(i)));
        // Connected after the initial choice is set, so filling the grid does not call forgetCheck
        // for each row.
        connect(field, &QComboBox::currentIndexChanged, this, &ImportWindow::forgetCheck);
        m_mapping->setCellWidget(i, 2, field);
    }
}

Mapping ImportWindow::currentMapping() const
{
    Mapping mapping;
    for (int i = 0; i < m_mapping->rowCount(); ++i) {
        const auto *field = qobject_cast<const QComboBox *>(m_mapping->cellWidget(i, 2));
        // A row without a combo maps to Field::None, so the result always has one entry per grid
        // row.
        mapping.push_back(field ? Field(field->currentData().toInt()) : Field::None);
    }
    return mapping;
}

void ImportWindow::applySavedMapping(int index)
{
    // Index 0 is the blank entry; without a file there are no titles to map.
    if (m_path.isEmpty() || index <= 0)
        return;
    Mapping mapping;
    if (ui::guard(this, [&] { mapping = savedMapping(m_dm, m_saved->itemText(index), m_titles); })) {
        fillMapping(mapping);
        // The name field shows the loaded mapping's name, ready for saveMapping.
        m_mappingName->setText(m_saved->itemText(index));
        forgetCheck();
    }
}

void ImportWindow::saveMapping()
{
    if (m_path.isEmpty()) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("请先选择要导入的文件！"));
        return;
    }
    // Surrounding spaces are dropped; a name that is only spaces is refused like an empty one.
    const QString name = m_mappingName->text().trimmed();
    if (name.isEmpty()) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("请输入映射名称！"));
        m_mappingName->setFocus();
        return;
    }
    const Mapping mapping = currentMapping();
    // A failed transaction leaves the saved list as it was.
    if (!ui::runTransaction(this, m_dm.ADOConnection1, [&] { saveMappingSteps(m_dm, name, m_titles, mapping); }))
        return;
    fillSavedNames();
    // setCurrentIndex does not emit activated, so selecting the new name does not reload the grid.
    m_saved->setCurrentIndex(std::max(0, m_saved->findText(name)));
    ui::information(this, QStringLiteral("提示"), QStringLiteral("映射已保存！"));
}

Options ImportWindow::currentOptions() const
{
    Options o;
    o.duplicates = m_update->isChecked() ? Options::Duplicates::Update : Options::Duplicates::Skip;
    o.unknownCategories = m_mapTo->isChecked() ? Options::UnknownCategories::MapTo : Options::UnknownCategories::Create;
    // Taken even under Create; the check gets the combo's text either way.
    o.categoryForUnknown = m_category->currentText();
    return o;
}

void ImportWindow::forgetCheck()
{
    m_checked.reset();
    showCheck();
}

void ImportWindow::showCheck()
{
    m_problems->setRowCount(0);
    // Export needs problems to write. Import needs at least one insert or update, so a check that
    // only skips keeps it off.
    m_export->setEnabled(m_checked && !m_checked->problems.isEmpty());
    m_import->setEnabled(m_checked && m_checked->inserts + m_checked->updates > 0);
    if (!m_checked) {
        m_counts->setText(m_path.isEmpty() ? QStringLiteral("请选择要导入的文件。")
                                           : QStringLiteral("请先检查，再导入。"));
        return;
    }
    const CheckResult &c = *m_checked;
    m_counts->setText(QStringLiteral("将新增 %1，将更新 %2，跳过 %3，有问题 %4")
                          .arg(c.inserts)
                          .arg(c.updates)
                          .arg(c.skips)
                          .arg(c.refused));
    // The grid is rebuilt from m_checked on each call, from the same problemRows the export uses.
    const QList<QStringList> rows = problemRows(c.problems);
    m_problems->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r)
        for (int col = 0; col < int(rows[r].size()); ++col)
            m_problems->setItem(r, col, readOnlyItem(rows[r][col]));
}

void ImportWindow::check()
{
    if (m_path.isEmpty()) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("请先选择要导入的文件！"));
        return;
    }
    // Forgotten before the run, so a failed or cancelled check leaves no result and the import
    // stays off.
    forgetCheck();
    ReadOptions readOptions;
    if (m_textFile) {
        readOptions.encoding = Encoding(m_encoding->currentData().toInt());
        readOptions.delimiter = m_delimiter->currentData().toString().at(0);
    }
    const Mapping mapping = currentMapping();
    const Options options = currentOptions();
    std::optional<CheckResult> checked;
    {
        ProgressRun run(this, QStringLiteral("正在检查文件中的每一行……"));
        ui::guard(this, [&] {
            try {
                const std::unique_ptr<RowReader> reader = openRows(m_path, readOptions);
                Row titles;
                // The title row is read and dropped; checkImport gets only the data rows that
                // follow.
                reader->next(titles);
                checked = checkImport(m_dm, *reader, mapping, options, QDate::currentDate(), run.progress());
            } catch (const Cancelled &) {
                // The operator stopped the check: nothing to say.
            }
        });
    }
    // Stored only after the ProgressRun block has ended and the dialog is hidden.
    m_checked = std::move(checked);
    showCheck();
}

void ImportWindow::importRows()
{
    if (!m_checked)
        return;
    const CheckResult &c = *m_checked;
    // With 120 inserts and 30 updates, the question names 150 rows.
    const qint64 toWrite = c.inserts + c.updates;
    if (c.refused > 0) {
        if (!ui::askOkCancel(this, QStringLiteral("提示"),
                             QStringLiteral("有 %1 行有问题，不会导入。确实导入其余的 %2 行吗？").arg(c.refused).arg(toWrite)))
            return;
    } else if (!ui::askOkCancel(this, QStringLiteral("提示"), QStringLiteral("确实导入 %1 行会员资料吗？").arg(toWrite))) {
        return;
    }
    const QFileInfo info(m_path);
    SourceInfo source;
    // The log gets the file name without its folder, and an encoding name only for text files.
    source.file = info.fileName();
    source.kind = sourceKind(m_fileKind, m_path);
    if (m_textFile)
        source.encoding = encodingName(Encoding(m_encoding->currentData().toInt()));
    // One operator and one time for the whole import.
    const Stamp stamp{core::loggedInOperator(), QDateTime::currentDateTime()};
    Summary summary;
    bool done = false;
    {
        ProgressRun run(this, QStringLiteral("正在导入……"));
        done = ui::runTransaction(this, m_dm.ADOConnection1,
                                  [&] { summary = importSteps(m_dm, c, source, stamp, run.progress()); });
    }
    // When the transaction fails, the check is kept and the window stays as it was.
    if (!done)
        return;
    // The written rows make the check stale. Categories are reloaded because the import can add
    // new ones under the Create choice.
    forgetCheck();
    fillCategories();
    ui::information(this, QStringLiteral("导入完成"), summaryLines(summary).join(u'\n'));
}

void ImportWindow::exportProblems()
{
    if (!m_checked || m_checked->problems.isEmpty())
        return;
    // The table is built from the same problems that the grid shows.
    records::exportGrid(this, ProblemTable(m_checked->problems), QStringLiteral("导出成功！"), QStringLiteral("提示"));
}

} // namespace imp
