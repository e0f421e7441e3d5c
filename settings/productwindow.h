#pragma once

#include <QWidget>

namespace core { class TDM1; }

class QComboBox;
class QLineEdit;

namespace ui { class RecordNavigator; }

namespace settings {

// The product catalogue: the products a sale or a return picks by code.
class Tshangpindangan : public QWidget {
    Q_OBJECT
public:
    explicit Tshangpindangan(core::TDM1 &dm, QWidget *parent = nullptr);
    ui::RecordNavigator *navigator() const { return m_nav; }

    void search();       // "查找"
    void cancelSearch(); // "取消查找"
    void exportList();   // "导出到EXCEL"

private:
    core::TDM1 &m_dm;
    void refillCategories();

    ui::RecordNavigator *m_nav;
    QComboBox *m_category; // 所属类别
    QLineEdit *m_code;     // 商品编号
    QLineEdit *m_name;     // 商品名称
    QLineEdit *m_unit;     // 单位
    QLineEdit *m_price;    // 预设单价
    QComboBox *m_field;    // the search's field list
    QLineEdit *m_value;    // the search's value box
};

} // namespace settings
