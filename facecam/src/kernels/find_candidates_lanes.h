// The candidate finder's scan, one vector of neighbouring windows at a time, for any lane
// width. Included by each instruction-set variant inside its own anonymous namespace, after
// its `Lanes` operations and the classifier tables, so that every variant is compiled with
// its own instruction set and nothing of one leaks into another.
//
// The whole integral images arrive before the scan, so windows read their values in place
// instead of through line buffers: one unaligned load at a corner's offset gives that corner
// of windows x .. x + lanes - 1. Each lane performs the body's single-precision operations
// in the body's order, so every decision is the same. The one operation left out is the
// third rectangle of a node whose weight is 0: its term is a finite value times 0, a zero,
// and adding a zero to the sum of the first two terms leaves its comparison unchanged.
// The images are copied into rows of 92, so that the lanes past column 69 stay in bounds.

constexpr int kStride = SUM_COLS + 2;
constexpr int kNodes = sizeof node_treshold / sizeof node_treshold[0];

struct node_t {
  int corner[3][4];  // top-left, top-right, bottom-left, bottom-right of each rectangle
  float weight[3];
  int terms;  // 3, or 2 when the third rectangle's weight is 0
  float threshold, alpha_0, alpha_1;
};

struct cascade_t {
  node_t node[kNodes];
  cascade_t() {
    const unsigned *rects[3] = {rect_0, rect_1, rect_2};
    const float *weights[3] = {weight_0, weight_1, weight_2};
    for (int j = 0; j < kNodes; j++) {
      for (int k = 0; k < 3; k++) {
        const win_rect_t r = unpack_win_rect(rects[k][j]);
        node[j].corner[k][0] = r.tly * kStride + r.tlx;
        node[j].corner[k][1] = r.tly * kStride + r.brx;
        node[j].corner[k][2] = r.bry * kStride + r.tlx;
        node[j].corner[k][3] = r.bry * kStride + r.brx;
        node[j].weight[k] = weights[k][j];
      }
      node[j].terms = weight_2[j] == 0.0f ? 2 : 3;
      node[j].threshold = node_treshold[j];
      node[j].alpha_0 = alpha_0[j];
      node[j].alpha_1 = alpha_1[j];
    }
  }
};

// Built on first use, by the variant that uses it.
const cascade_t &prepared_cascade() {
  static const cascade_t cascade;
  return cascade;
}

template <class L>
typename L::vec corner_term(const float *S, const int *c, float weight) {
  const typename L::vec d =
      L::add(L::sub(L::sub(L::load(S + c[0]), L::load(S + c[1])), L::load(S + c[2])), L::load(S + c[3]));
  return L::mul(d, L::set1(weight));
}

// Bit i set when window x + i passes every stage; only the lanes in `valid` are windows.
template <class L>
int windows_pass(const node_t *n, const float *S, const float *Q, typename L::vec valid) {
  typedef typename L::vec vec;
  const int equ[4] = {EQURECT_Y * kStride + EQURECT_X, EQURECT_Y * kStride + EQURECT_X + EQURECT_WIDTH,
                      (EQURECT_Y + EQURECT_HEIGHT) * kStride + EQURECT_X,
                      (EQURECT_Y + EQURECT_HEIGHT) * kStride + EQURECT_X + EQURECT_WIDTH};
  const vec mean = corner_term<L>(S, equ, INV_WIN_AREA);
  const vec variance = L::sub(corner_term<L>(Q, equ, INV_WIN_AREA), L::mul(mean, mean));
  // Lanes with a negative variance take 1.0; their square root is never used.
  const vec norm = L::select(L::cmpge(variance, L::zero()), L::sqrt(variance), L::set1(1.0f));

  vec alive = valid;
  for (int i = 0; i < STAGE_NUM; i++) {
    vec stage_sum = L::zero();
    for (const node_t *end = n + nodcnt[i]; n < end; n++) {
      const vec t = L::mul(L::set1(n->threshold), norm);
      vec feature = L::add(corner_term<L>(S, n->corner[0], n->weight[0]),
                           corner_term<L>(S, n->corner[1], n->weight[1]));
      if (n->terms == 3) feature = L::add(feature, corner_term<L>(S, n->corner[2], n->weight[2]));
      stage_sum =
          L::add(stage_sum, L::select(L::cmplt(feature, t), L::set1(n->alpha_0), L::set1(n->alpha_1)));
    }
    // A lane fails where the stage threshold is greater than its sum, as in the body.
    alive = L::andnot(L::cmpgt(L::set1(fthreshold[i]), stage_sum), alive);
    if (L::movemask(alive) == 0) return 0;
  }
  return L::movemask(alive);
}

// The windows of rows part, part + parts, ... (every row for part 0 of 1), in scan order.
template <class L>
void scan_windows(const int *sum1, const float *sqsum1, unsigned int *pt, int part = 0, int parts = 1) {
  alignas(32) float sum[SUM_ROWS * kStride] = {};
  alignas(32) float sqsum[SUM_ROWS * kStride] = {};
  for (int r = 0; r < SUM_ROWS; r++)
    for (int c = 0; c < SUM_COLS; c++) {
      sum[r * kStride + c] = (float)sum1[r * SUM_COLS + c];
      sqsum[r * kStride + c] = sqsum1[r * SUM_COLS + c];
    }
  static_assert((SUM_COLS - WINDOW_SIZE + L::lanes - 1) / L::lanes * L::lanes + WINDOW_SIZE <= kStride,
                "the last vector of windows reads past the padded rows");
  const node_t *nodes = prepared_cascade().node;
  unsigned int count = 0;
  for (int i = 0; i < CANDIDATE_WORDS; i++) pt[i] = 0;
  for (int y = part; y + WINDOW_SIZE < SUM_ROWS; y += parts)
    for (int x = 0; x + WINDOW_SIZE < SUM_COLS; x += L::lanes) {
      const int passed = windows_pass<L>(nodes, sum + y * kStride + x, sqsum + y * kStride + x,
                                         L::first(SUM_COLS - WINDOW_SIZE - x));
      for (int lane = 0; lane < L::lanes && x + lane + WINDOW_SIZE < SUM_COLS; lane++) {
        if (!(passed >> lane & 1)) continue;
        if (count == MAX_CANDIDATES) return;
        count = count + 1;
        pt[count] = pack_candidate((unsigned)(x + lane), (unsigned)y);
        pt[0] = count;
      }
    }
}
