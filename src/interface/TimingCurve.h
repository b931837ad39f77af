#pragma once

// The cubic Bézier timing curves of the interface's timed animations (the standard ease-in, ease-out
// and ease-in-out control points).
class TimingCurve {
public:
    enum class Kind { linear, easeIn, easeOut, easeInOut };

    explicit TimingCurve(Kind kind = Kind::linear);
    TimingCurve(double x1, double y1, double x2, double y2);

    // Progress of the animated value for a fraction of the duration; both in [0, 1].
    double progress(double fraction) const;

private:
    double m_x1;
    double m_y1;
    double m_x2;
    double m_y2;
};
