#include "core/engine.h"

namespace core {

void FetchOutput::handOver()
{
    m_hand(m_rows.take(), false, FetchEnd::Done, {});
    m_limit = kBlockRows;
    m_since = coarseMs();
}

} // namespace core
