// Image geometry of the detection chain, compiled into every stage.
#ifndef FACECAM_FRAME_SIZE_H
#define FACECAM_FRAME_SIZE_H

// Frame store: 1024 rows of 2048 16-bit words, the picture in the first 1280.
#define NUMROWS 1024
#define NUMCOLS 1280
#define NUMPADCOLS 2048
#define FRAME_STORE_BYTES (NUMROWS * NUMPADCOLS * 2)

// Small image the cascade scans, and its integral images (one extra row and column).
#define SMALL_ROWS 71
#define SMALL_COLS 89
#define SUM_ROWS (SMALL_ROWS + 1)
#define SUM_COLS (SMALL_COLS + 1)

// Detection window in small-image pixels; its integral values span one more.
#define WINDOW_SIZE 20
#define WINDOW_SPAN (WINDOW_SIZE + 1)

// Candidate list: the count, then up to 127 packed window corners.
#define CANDIDATE_WORDS 128
#define MAX_CANDIDATES (CANDIDATE_WORDS - 1)
#define CANDIDATE_BYTES (CANDIDATE_WORDS * 4)

#endif
