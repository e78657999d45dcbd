// The Left, Top, Width and Height of a component that is a widget, as form files and the designer
// name them: a base between the widget class and the component, whose accessors the component's
// Q_PROPERTY declarations use. A component that lays out its children on a resize hides SetWidth and
// SetHeight with its own.
#pragma once

template <typename Widget>
class TControlBounds : public Widget
{
public:
    using Widget::Widget;

    int GetLeft() const { return this->x(); }
    void SetLeft(int v) { this->move(v, this->y()); }
    int GetTop() const { return this->y(); }
    void SetTop(int v) { this->move(this->x(), v); }
    int GetWidth() const { return this->width(); }
    void SetWidth(int v) { this->resize(v, this->height()); }
    int GetHeight() const { return this->height(); }
    void SetHeight(int v) { this->resize(this->width(), v); }
};
