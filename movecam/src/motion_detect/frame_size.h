// Geometry of the pictures that travel through the motion chain.
#ifndef FRAME_SIZE_H
#define FRAME_SIZE_H

// Frame store and compact picture: NUMROWS rows; the picture is the first NUMCOLS
// pixels of each NUMPADCOLS-pixel frame-store row.
#define NUMROWS 1024
#define NUMCOLS 1280
#define NUMPADCOLS 2048

// Video memory window that carries the activity graph.
#define NUMROWS_SOUT 720
#define NUMCOLS_SOUT 1280
#define NUMPADCOLS_SOUT 2048

#define FRAME_STORE_PIXELS (NUMROWS * NUMPADCOLS)
#define FRAME_STORE_BYTES (FRAME_STORE_PIXELS * 2)
#define PICTURE_PIXELS (NUMROWS * NUMCOLS)

#endif
