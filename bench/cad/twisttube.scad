// A square tube twisted by 60 degrees over its height: both walls are skew quads of two facets.
linear_extrude(height = 30, twist = 60, slices = 30) difference() {
    square(30, center = true);
    square(26, center = true);
}
