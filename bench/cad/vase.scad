// A thin vase of six lobes twisted by 90 degrees over its height, walls 1.2 mm, on a floor of 2 mm
// twisted as its walls are, so that the floor's sides are the walls' own facets.
height = 40;
twist = 90;
module outline(r) {
    polygon([for (i = [0 : 71]) let(a = i * 5) (r + 2 * cos(6 * a)) * [cos(a), sin(a)]]);
}
union() {
    linear_extrude(height = height, twist = twist, slices = height) difference() {
        outline(20);
        outline(18.8);
    }
    linear_extrude(height = 2, twist = twist * 2 / height, slices = 2) outline(20);
}
