// Writes cascade models back as cascade files in either layout, so tests can make old-
// layout copies, cascades at the limits and malformed variants.
#ifndef TESTS_FACECAM_CASCADE_FILES_H
#define TESTS_FACECAM_CASCADE_FILES_H

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "haar.h"

namespace cascade_files {

// Nine significant digits bring every float back unchanged.
inline std::string num(double v) {
  // The longest result, such as -1.23456789e-308, takes 16 characters and the terminator, so it
  // fits the buffer with room to spare.
  char buf[40];
  snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// Both layouts write rectangles the same way, as x, y, width, height and weight, so the two
// writers share this and differ only in the indent.
inline std::string rects_xml(const haar::HaarFeature &f, const std::string &indent) {
  std::string s = indent + "<rects>\n";
  // Only the first rect_count entries are written. Those after them may hold leftover values, as
  // rect[2] does in the two-rectangle features of stump_cascade.
  for (int k = 0; k < f.rect_count; k++) {
    const cv::Rect &r = f.rect[k].r;
    s += indent + "  <_>" + std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) +
         " " + std::to_string(r.height) + " " + num(f.rect[k].weight) + "</_>\n";
  }
  return s + indent + "</rects>\n";
}

inline std::string old_format(const haar::HaarClassifierCascade &c) {
  std::ostringstream o;
  o << "<?xml version=\"1.0\"?>\n<opencv_storage>\n<test_cascade type_id=\"opencv-haar-classifier\">\n";
  o << "  <size>" << c.orig_window_size.width << " " << c.orig_window_size.height << "</size>\n  <stages>\n";
  for (const haar::HaarStageClassifier &s : c.stage_classifier) {
    o << "    <_>\n      <trees>\n";
    for (const haar::HaarClassifier &t : s.classifier) {
      o << "        <_>\n";
      for (int k = 0; k < t.count(); k++) {
        o << "          <_>\n            <feature>\n" << rects_xml(t.haar_feature[k], "              ");
        o << "              <tilted>" << (t.haar_feature[k].tilted ? 1 : 0) << "</tilted></feature>\n";
        o << "            <threshold>" << num(t.threshold[k]) << "</threshold>\n";
        // A positive branch is the index of a child node in the same tree. Zero or less is a leaf,
        // negated to index alpha. Zero is free to mean a leaf because node 0 is the root and no
        // node's child. A stump with left 0 and right -1 thus gets alpha[0] as left_val and
        // alpha[1] as right_val.
        const int branch[2] = {t.left[k], t.right[k]};
        const char *side[2] = {"left", "right"};
        for (int b = 0; b < 2; b++) {
          if (branch[b] > 0)
            o << "            <" << side[b] << "_node>" << branch[b] << "</" << side[b] << "_node>\n";
          else
            o << "            <" << side[b] << "_val>" << num(t.alpha[-branch[b]]) << "</" << side[b]
              << "_val>\n";
        }
        o << "          </_>\n";
      }
      o << "        </_>\n";
    }
    o << "      </trees>\n      <stage_threshold>" << num(s.threshold) << "</stage_threshold>\n";
    o << "      <parent>" << s.parent << "</parent>\n      <next>" << s.next << "</next>\n    </_>\n";
  }
  o << "  </stages>\n</test_cascade>\n</opencv_storage>\n";
  return o.str();
}

inline std::string new_format(const haar::HaarClassifierCascade &c) {
  // One pass over the nodes fills both streams, because the feature list has to follow the stages
  // that refer to it.
  std::ostringstream o, features;
  int feature_count = 0;
  o << "<?xml version=\"1.0\"?>\n<opencv_storage>\n<cascade type_id=\"opencv-cascade-classifier\">\n";
  o << "  <stageType>BOOST</stageType>\n  <featureType>HAAR</featureType>\n";
  o << "  <height>" << c.orig_window_size.height << "</height>\n  <width>" << c.orig_window_size.width
    << "</width>\n";
  o << "  <stageNum>" << c.count() << "</stageNum>\n  <stages>\n";
  // A stage's parent and next are not written in this layout; only old_format keeps them.
  for (const haar::HaarStageClassifier &s : c.stage_classifier) {
    o << "    <_>\n      <maxWeakCount>" << s.classifier.size() << "</maxWeakCount>\n";
    o << "      <stageThreshold>" << num(s.threshold) << "</stageThreshold>\n      <weakClassifiers>\n";
    for (const haar::HaarClassifier &t : s.classifier) {
      o << "        <_>\n          <internalNodes>";
      for (int k = 0; k < t.count(); k++) {
        // left and right go out unchanged, since leafValues below keeps the order of alpha and the
        // same negated indices still fit. The feature number runs on across trees and stages, and
        // must equal the position of the entry appended to the feature list next. Each node gets
        // an entry of its own, even when two features are equal.
        o << " " << t.left[k] << " " << t.right[k] << " " << feature_count++ << " " << num(t.threshold[k]);
        features << "    <_>\n" << rects_xml(t.haar_feature[k], "      ");
        // The tag appears only for tilted features, whereas old_format writes 0 or 1 for each
        // node.
        if (t.haar_feature[k].tilted) features << "      <tilted>1</tilted>\n";
        features << "    </_>\n";
      }
      o << "</internalNodes>\n          <leafValues>";
      for (float a : t.alpha) o << " " << num(a);
      o << "</leafValues></_>\n";
    }
    o << "      </weakClassifiers></_>\n";
  }
  o << "  </stages>\n  <features>\n" << features.str() << "  </features>\n</cascade>\n</opencv_storage>\n";
  return o.str();
}

inline void write_text(const std::string &path, const std::string &text) {
  // Replaces a file already at the path. Binary mode keeps the line ends as they are in the text,
  // so read_text returns the same bytes on any platform.
  std::ofstream f(path, std::ios::binary);
  f << text;
}

inline std::string read_text(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  // A file that is empty or cannot be opened gives an empty string.
  s << f.rdbuf();
  return s.str();
}

// A valid 20 x 20 stump cascade of `stages` stages with `nodes` classifiers each.
inline haar::HaarClassifierCascade stump_cascade(int stages, int nodes) {
  haar::HaarClassifierCascade c;
  c.orig_window_size = cv::Size(20, 20);
  for (int i = 0; i < stages; i++) {
    haar::HaarStageClassifier s;
    s.threshold = 0.25f * (float)i;
    // The stages form a plain chain: the first has parent -1, and each later one has the stage
    // before it.
    s.parent = i - 1;
    for (int j = 0; j < nodes; j++) {
      haar::HaarClassifier t;
      haar::HaarFeature f;
      // Classifiers with even j get two rectangles and those with odd j three, so both kinds occur
      // once nodes is at least 2.
      f.rect_count = 2 + (j % 2);
      // The remainders keep the rectangles inside the 20 x 20 window for any number of stages and
      // nodes: the furthest right edge is 9 + 8 = 17 and the lowest bottom edge 9 + 6 = 15. The
      // first two cancel on a flat picture, as 48 pixels at -1 meet 24 at 2.
      f.rect[0] = {cv::Rect(j % 10, i % 10, 8, 6), -1.0f};
      f.rect[1] = {cv::Rect(j % 10, i % 10 + 3, 8, 3), 2.0f};
      f.rect[2] = {cv::Rect(j % 10 + 4, i % 10, 4, 3), 2.0f};
      t.haar_feature.push_back(f);
      t.threshold.push_back(0.001f * (float)(j + 1));
      t.left.push_back(0);
      t.right.push_back(-1);
      t.alpha = {0.1f + 0.01f * (float)j, 0.9f - 0.01f * (float)j};
      s.classifier.push_back(t);
    }
    c.stage_classifier.push_back(s);
  }
  return c;
}

}  // namespace cascade_files

#endif
