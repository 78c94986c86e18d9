// A block bored through along x and, off centre, along z.
difference() {
    cube([60, 40, 30], center = true);
    rotate([0, 90, 0]) cylinder(r = 9, h = 80, center = true, $fn = 96);
    translate([18, 0, 0]) cylinder(r = 5, h = 40, center = true, $fn = 64);
}
