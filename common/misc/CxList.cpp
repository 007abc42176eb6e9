/*
 * Keeps untyped item pointers in a doubly linked list whose nodes come from the list's own pool
 * and carry their place, with one cursor (m_pCurr and m_nFindIndex) that GetFirst, GetNext, Add,
 * Remove and SetCurrent all move. GetAt walks from the cursor, so reading in order costs one step
 * per item. Remove renumbers every follower, so each node's nIndex stays equal to its place.
 */
#include "CxList.h"

#include "CxAssert.h"

#include <cstdlib>
#include <new>

CxList::CxList()
    : m_pHead(nullptr), m_pTail(nullptr), m_pCurr(nullptr), m_nCount(0), m_nFindIndex(0) {}

CxList::~CxList() {
    // Only the nodes go back here; the items stay the caller's.
    RemoveAll(false);
}

void* CxList::GetFirst() {
    m_nFindIndex = 0;
    m_pCurr = m_pHead;
    return m_pHead ? m_pHead->pData : nullptr;
}

// Example: with three items and the cursor at 2, the test 2 < 2 fails and null comes back, leaving
// the cursor on the last item.
void* CxList::GetNext() {
    // Unsigned on purpose: for an empty list m_nCount - 1 wraps and GetAt(1)
    // answers null at its range check.
    if (m_nFindIndex < m_nCount - 1)
        return GetAt(m_nFindIndex + 1);
    return nullptr;
}

void* CxList::GetAt(uint32_t nIndex) {
    if (nIndex >= m_nCount)
        return nullptr;
    // clang-format off
    CX_ASSERT(m_pCurr->nIndex==m_nFindIndex);
    // clang-format on
    CxListNode* pNode = m_pCurr;
    // The direction comes from the old cursor position at every step, so the
    // walk keeps going one way.
    while (pNode->nIndex != nIndex)
        pNode = (nIndex > m_nFindIndex) ? pNode->pNext : pNode->pPrev;
    m_pCurr = pNode;
    m_nFindIndex = nIndex;
    return pNode->pData;
}

bool CxList::Add(void* pItem) {
    // A null item is refused, so a null from GetFirst or GetNext means there is no item.
    if (!pItem)
        return false;
    CxListNode* pContainer = NewNode();
    CX_ASSERT(pContainer);
    pContainer->pData = pItem;
    pContainer->nIndex = m_nCount;
    pContainer->pNext = nullptr;
    pContainer->pPrev = m_pTail;
    // The list is empty only after construction, RemoveAll or removing its one node at place 0, so
    // m_nFindIndex is already 0 here.
    if (!m_pHead) {
        m_pHead = m_pTail = m_pCurr = pContainer;
    } else {
        m_pTail->pNext = pContainer;
        m_pTail = pContainer;
        m_pCurr = pContainer;
        m_nFindIndex = pContainer->nIndex;
    }
    ++m_nCount;
    return true;
}

bool CxList::Remove(void* pItem, bool bFreeItem) {
    CxListNode* pNode = FindNode(pItem);
    if (!pNode)
        return false;
    if (pNode->pPrev)
        pNode->pPrev->pNext = pNode->pNext;
    if (pNode->pNext)
        pNode->pNext->pPrev = pNode->pPrev;
    // Example: removing place 1 of four items turns places 2 and 3 into 1 and 2.
    for (CxListNode* p = pNode->pNext; p; p = p->pNext)
        --p->nIndex;
    // The cursor moves to the follower, which now has the removed node's place.
    m_pCurr = pNode->pNext;
    m_nFindIndex = pNode->nIndex;
    if (pNode == m_pHead)
        m_pHead = pNode->pNext;
    if (pNode == m_pTail)
        m_pTail = pNode->pPrev;
    if (bFreeItem)
        std::free(pNode->pData);
    --m_nCount;
    FreeNode(pNode);
    return true;
}

void CxList::RemoveAll(bool bFreeItems) {
    CxListNode* pNode = m_pHead;
    while (pNode) {
        CxListNode* pNext = pNode->pNext;
        // Each node is destroyed before Clear, which expects every record of the pool to be
        // deleted.
        if (bFreeItems && pNode->pData)
            std::free(pNode->pData);
        m_Nodes.Delete(pNode);
        pNode = pNext;
    }
    m_Nodes.Clear();
    m_pHead = m_pTail = m_pCurr = nullptr;
    m_nCount = 0;
    m_nFindIndex = 0;
}

bool CxList::Contains(void* pItem) const {
    return pItem && FindNode(pItem);
}

bool CxList::SetCurrent(void* pItem) {
    CxListNode* pNode = FindNode(pItem);
    if (!pNode)
        return false;
    m_pCurr = pNode;
    m_nFindIndex = pNode->nIndex;
    return true;
}

CxListNode* CxList::FindNode(void* pItem) const {
    for (CxListNode* p = m_pHead; p; p = p->pNext)
        if (p->pData == pItem)
            return p;
    return nullptr;
}

CxListNode* CxList::NewNode() {
    return m_Nodes.New();
}

void CxList::FreeNode(CxListNode* pNode) {
    m_Nodes.Delete(pNode);
}
