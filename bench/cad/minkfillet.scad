// An angle with a fillet of 3 mm in its inner corner and rounded ends: the space it leaves is a box
// swept by a sphere, taken away.
difference() {
    cube([30, 20, 20]);
    minkowski() {
        translate([7, 4, 7]) cube([30, 12, 20]);
        sphere(r = 3, $fn = 24);
    }
}
