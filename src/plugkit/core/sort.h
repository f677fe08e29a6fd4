#pragma once
// Stable in-place sort (GrailSort, the variant without an external buffer).
//
// [any thread] [no alloc, no lock] No recursion either. Elements only move by swaps and
// rotations inside the array, so the sort can run on the editor's pool workers and inside the
// glyph rasteriser. O(n log n) comparisons, O(1) extra memory.
//
// compare(x, y) returns a negative int when x must come before y, zero when they are
// equivalent, positive when x must come after y; it must be a consistent total preorder and
// is only ever called with elements of the array. Equivalent elements keep their input order.
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

namespace plugkit {

template <typename T, typename Compare>
void grailSort(T* array, int length, Compare&& compare);

template <typename T, typename Compare>
void grailSort(std::span<T> array, Compare&& compare)
{
    grailSort(array.data(), static_cast<int>(array.size()), compare);
}

namespace grail_detail {

// The algorithm does arithmetic on comparison results (subtracting a 0/1 run flag), so a
// comparator returning e.g. INT_MIN or a raw difference must be brought to -1/0/1 first.
template <typename T, typename Compare>
struct Sorter {
    Compare& userCompare;

    int cmp(const T& x, const T& y) const
    {
        const auto c = userCompare(x, y);
        return (c > 0) - (c < 0);
    }

    static void swap1(T* a, T* b)
    {
        using std::swap;
        swap(*a, *b);
    }

    static void swapN(T* a, T* b, int n)
    {
        for (int i = 0; i < n; ++i)
            swap1(a + i, b + i);
    }

    // Exchanges the order of the adjacent runs a[0, l1) and a[l1, l1 + l2).
    static void rotate(T* a, int l1, int l2)
    {
        while (l1 != 0 && l2 != 0) {
            if (l1 <= l2) {
                swapN(a, a + l1, l1);
                a += l1;
                l2 -= l1;
            } else {
                swapN(a + (l1 - l2), a + l1, l2);
                l1 -= l2;
            }
        }
    }

    // First index in the sorted run r[0, n) not ordered before key.
    int searchLeft(const T* r, int n, const T& key) const
    {
        int lo = -1, hi = n;
        while (lo < hi - 1) {
            const int mid = lo + ((hi - lo) >> 1);
            if (cmp(r[mid], key) >= 0)
                hi = mid;
            else
                lo = mid;
        }
        return hi;
    }

    // First index in the sorted run r[0, n) ordered after key.
    int searchRight(const T* r, int n, const T& key) const
    {
        int lo = -1, hi = n;
        while (lo < hi - 1) {
            const int mid = lo + ((hi - lo) >> 1);
            if (cmp(r[mid], key) > 0)
                hi = mid;
            else
                lo = mid;
        }
        return hi;
    }

    void insertionSort(T* a, int n) const
    {
        for (int i = 1; i < n; ++i)
            for (int j = i - 1; j >= 0 && cmp(a[j + 1], a[j]) < 0; --j)
                swap1(a + j, a + j + 1);
    }

    // Collects up to `wanted` pairwise distinct keys (first occurrences, ascending) at the
    // front of a[0, len); the other elements keep their relative order. Returns the count.
    int findKeys(T* a, int len, int wanted) const
    {
        int h = 1, h0 = 0;
        for (int u = 1; u < len && h < wanted; ++u) {
            const int r = searchLeft(a + h0, h, a[u]);
            if (r == h || cmp(a[u], a[h0 + r]) != 0) {
                rotate(a + h0, h, u - (h0 + h));
                h0 = u - h;
                rotate(a + h0 + r, h - r, 1);
                ++h;
            }
        }
        rotate(a, h0, h);
        return h;
    }

    void mergeWithoutBuffer(T* a, int len1, int len2) const
    {
        if (len1 < len2) {
            while (len1 > 0) {
                const int h = searchLeft(a + len1, len2, a[0]);
                if (h != 0) {
                    rotate(a, len1, h);
                    a += h;
                    len2 -= h;
                }
                if (len2 == 0)
                    break;
                do {
                    ++a;
                    --len1;
                } while (len1 > 0 && cmp(a[0], a[len1]) <= 0);
            }
        } else {
            while (len2 > 0) {
                const int h = searchRight(a, len1, a[len1 + len2 - 1]);
                if (h != len1) {
                    rotate(a + h, len1 - h, len2);
                    len1 = h;
                }
                if (len1 == 0)
                    break;
                do {
                    --len2;
                } while (len2 > 0 && cmp(a[len1 - 1], a[len1 + len2 - 1]) <= 0);
            }
        }
    }

    // Merges a[0, l1) and a[l1, l1 + l2) into a[m, m + l1 + l2) using the buffer that starts
    // at the negative offset m; the buffer's elements end up after the merged run.
    void mergeLeft(T* a, int l1, int l2, int m) const
    {
        int p0 = 0, p1 = l1;
        const int end = l1 + l2;
        while (p1 < end) {
            if (p0 == l1 || cmp(a[p0], a[p1]) > 0)
                swap1(a + m++, a + p1++);
            else
                swap1(a + m++, a + p0++);
        }
        if (m != p0)
            swapN(a + m, a + p0, l1 - p0);
    }

    // Merges a[0, l1) and a[l1, l1 + l2) backwards into the m buffer elements after them.
    void mergeRight(T* a, int l1, int l2, int m) const
    {
        int p0 = l1 + l2 + m - 1, p2 = l1 + l2 - 1, p1 = l1 - 1;
        while (p1 >= 0) {
            if (p2 < l1 || cmp(a[p1], a[p2]) > 0)
                swap1(a + p0--, a + p1--);
            else
                swap1(a + p0--, a + p2--);
        }
        if (p2 != p0)
            while (p2 >= l1)
                swap1(a + p0--, a + p2--);
    }

    // Merges the pending rest a[0, len1) of run type `type` with the next block a[len1, len1 +
    // len2) through the lkeys buffer elements before a, stopping when one side runs out.
    void smartMergeWithBuffer(T* a, int& len1, int& type, int len2, int lkeys) const
    {
        int p0 = -lkeys, p1 = 0, p2 = len1, q1 = len1, q2 = len1 + len2;
        const int flip = 1 - type;
        while (p1 < q1 && p2 < q2) {
            if (cmp(a[p1], a[p2]) - flip < 0)
                swap1(a + p0++, a + p1++);
            else
                swap1(a + p0++, a + p2++);
        }
        if (p1 < q1) {
            len1 = q1 - p1;
            while (p1 < q1)
                swap1(a + --q1, a + --q2);
        } else {
            len1 = q2 - p2;
            type = flip;
        }
    }

    void smartMergeWithoutBuffer(T* a, int& len1Io, int& type, int len2) const
    {
        if (len2 == 0)
            return;
        int len1 = len1Io;
        const int flip = 1 - type;
        if (len1 > 0 && cmp(a[len1 - 1], a[len1]) - flip >= 0) {
            while (len1 > 0) {
                const int h = flip != 0 ? searchLeft(a + len1, len2, a[0]) : searchRight(a + len1, len2, a[0]);
                if (h != 0) {
                    rotate(a, len1, h);
                    a += h;
                    len2 -= h;
                }
                if (len2 == 0) {
                    len1Io = len1;
                    return;
                }
                do {
                    ++a;
                    --len1;
                } while (len1 > 0 && cmp(a[0], a[len1]) - flip < 0);
            }
        }
        len1Io = len2;
        type = flip;
    }

    // For arrays with fewer than four distinct keys: bottom-up merging without a buffer.
    void lazyStableSort(T* a, int len) const
    {
        for (int m = 1; m < len; m += 2)
            if (cmp(a[m - 1], a[m]) > 0)
                swap1(a + m - 1, a + m);
        for (int h = 2; h < len; h *= 2) {
            int p0 = 0;
            for (const int last = len - 2 * h; p0 <= last; p0 += 2 * h)
                mergeWithoutBuffer(a + p0, h, h);
            const int rest = len - p0;
            if (rest > h)
                mergeWithoutBuffer(a + p0, h, rest - h);
        }
    }

    // a[-k, 0) is a buffer (k a power of two >= 2). Leaves the buffer in a[0, k), followed by
    // sorted runs of 2k and a sorted last run.
    void buildBlocks(T* a, int len, int k) const
    {
        for (int m = 1; m < len; m += 2) {
            const int u = cmp(a[m - 1], a[m]) > 0 ? 1 : 0;
            swap1(a + m - 3, a + m - 1 + u);
            swap1(a + m - 2, a + m - u);
        }
        if (len % 2 != 0)
            swap1(a + len - 1, a + len - 3);
        a -= 2;
        for (int h = 2; h < k; h *= 2) {
            int p0 = 0;
            for (const int last = len - 2 * h; p0 <= last; p0 += 2 * h)
                mergeLeft(a + p0, h, h, -h);
            const int rest = len - p0;
            if (rest > h)
                mergeLeft(a + p0, h, rest - h, -h);
            else
                rotate(a + p0 - h, h, rest);
            a -= h;
        }
        const int restk = len % (2 * k);
        int p = len - restk;
        if (restk <= k)
            rotate(a + p, restk, k);
        else
            mergeRight(a + p, k, restk - k, k);
        while (p > 0) {
            p -= 2 * k;
            mergeRight(a + p, k, k, k);
        }
    }

    // Merges nblock key-tagged blocks (a key below *midkey marks a block of the left run),
    // followed by nblock2 left-run blocks and a partial block of llast from the right run.
    void mergeBuffersLeft(
        const T* keys, const T* midkey, T* a, int nblock, int lblock, bool haveBuf, int nblock2, int llast) const
    {
        if (nblock == 0) {
            const int l = nblock2 * lblock;
            if (haveBuf)
                mergeLeft(a, l, llast, -lblock);
            else
                mergeWithoutBuffer(a, l, llast);
            return;
        }
        int lrest = lblock;
        int frest = cmp(keys[0], *midkey) < 0 ? 0 : 1;
        int pidx = lblock;
        for (int c = 1; c < nblock; ++c, pidx += lblock) {
            const int prest = pidx - lrest;
            const int fnext = cmp(keys[c], *midkey) < 0 ? 0 : 1;
            if (fnext == frest) {
                if (haveBuf)
                    swapN(a + prest - lblock, a + prest, lrest);
                lrest = lblock;
            } else if (haveBuf) {
                smartMergeWithBuffer(a + prest, lrest, frest, lblock, lblock);
            } else {
                smartMergeWithoutBuffer(a + prest, lrest, frest, lblock);
            }
        }
        int prest = pidx - lrest;
        if (llast != 0) {
            if (frest != 0) {
                if (haveBuf)
                    swapN(a + prest - lblock, a + prest, lrest);
                prest = pidx;
                lrest = lblock * nblock2;
            } else {
                lrest += lblock * nblock2;
            }
            if (haveBuf)
                mergeLeft(a + prest, lrest, llast, -lblock);
            else
                mergeWithoutBuffer(a + prest, lrest, llast);
        } else if (haveBuf) {
            swapN(a + prest, a + prest - lblock, lrest);
        }
    }

    // Merges adjacent pairs of sorted runs of ll in a[0, len), tagging blocks of lblock with
    // the keys; with haveBuf the lblock elements before a serve as the swap buffer.
    void combineBlocks(T* keys, T* a, int len, int ll, int lblock, bool haveBuf) const
    {
        const int pairs = len / (2 * ll);
        int lrest = len % (2 * ll);
        if (lrest <= ll) {
            len -= lrest;
            lrest = 0;
        }
        for (int b = 0; b <= pairs; ++b) {
            if (b == pairs && lrest == 0)
                break;
            T* a1 = a + b * 2 * ll;
            const int nblk = (b == pairs ? lrest : 2 * ll) / lblock;
            insertionSort(keys, nblk + (b == pairs ? 1 : 0));
            int midkey = ll / lblock;
            for (int u = 1; u < nblk; ++u) {
                int p = u - 1;
                for (int v = u; v < nblk; ++v) {
                    const int kc = cmp(a1[p * lblock], a1[v * lblock]);
                    if (kc > 0 || (kc == 0 && cmp(keys[p], keys[v]) > 0))
                        p = v;
                }
                if (p != u - 1) {
                    swapN(a1 + (u - 1) * lblock, a1 + p * lblock, lblock);
                    swap1(keys + u - 1, keys + p);
                    if (midkey == u - 1)
                        midkey = p;
                    else if (midkey == p)
                        midkey = u - 1;
                }
            }
            int nbl2 = 0, llast = 0;
            if (b == pairs)
                llast = lrest % lblock;
            if (llast != 0)
                while (nbl2 < nblk && cmp(a1[nblk * lblock], a1[(nblk - nbl2 - 1) * lblock]) < 0)
                    ++nbl2;
            mergeBuffersLeft(keys, keys + midkey, a1, nblk - nbl2, lblock, haveBuf, nbl2, llast);
        }
        if (haveBuf)
            for (int p = len - 1; p >= 0; --p)
                swap1(a + p, a + p - lblock);
    }

    void sort(T* a, int n) const
    {
        if (n < 16) {
            insertionSort(a, n);
            return;
        }
        int lblock = 1;
        while (lblock * lblock < n)
            lblock *= 2;
        int nkeys = (n - 1) / lblock + 1;
        const int found = findKeys(a, n, nkeys + lblock);
        bool haveBuf = true;
        if (found < nkeys + lblock) {
            if (found < 4) {
                lazyStableSort(a, n);
                return;
            }
            nkeys = lblock;
            while (nkeys > found)
                nkeys /= 2;
            haveBuf = false;
            lblock = 0;
        }
        const int ptr = lblock + nkeys;
        int cbuf = haveBuf ? lblock : nkeys;
        buildBlocks(a + ptr, n - ptr, cbuf);

        while (n - ptr > (cbuf *= 2)) {
            int lb = lblock;
            bool roundBuf = haveBuf;
            if (!haveBuf) {
                if (nkeys > 4 && (nkeys / 8) * nkeys >= cbuf) {
                    // Enough keys to spare half of them as a swap buffer for this round.
                    lb = nkeys / 2;
                    roundBuf = true;
                } else {
                    int nk = 1;
                    int64_t s = int64_t(cbuf) * found / 2;
                    while (nk < nkeys && s != 0) {
                        nk *= 2;
                        s /= 8;
                    }
                    lb = (2 * cbuf) / nk;
                }
            }
            combineBlocks(a, a + ptr, n - ptr, cbuf, lb, roundBuf);
        }
        insertionSort(a, ptr);
        mergeWithoutBuffer(a, ptr, n - ptr);
    }
};

} // namespace grail_detail

template <typename T, typename Compare>
void grailSort(T* array, int length, Compare&& compare)
{
    grail_detail::Sorter<T, std::remove_reference_t<Compare>> sorter{compare};
    sorter.sort(array, length);
}

} // namespace plugkit
