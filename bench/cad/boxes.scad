// Two boxes of 10 one apart, facing each other across the gap.
cube(10);
translate([11, 0, 0]) cube(10);
